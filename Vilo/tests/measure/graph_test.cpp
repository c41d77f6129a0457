// SPDX-License-Identifier: GPL-3.0-or-later
// The chart model of the measurement page: lines and their first points, clearing, which line
// is drawn, the axes with their automatic bounds, the following rule, shift and stretch, and
// the cells of the two grids.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "measure/Graph.h"

namespace {

using vilo::Axis;
using vilo::AxisRange;
using vilo::ChartModel;
using vilo::MoveButton;
using vilo::StretchButton;

using Points = std::vector<std::pair<double, double>>;

// A line's points as a window loads them, run by run.
Points PointsOf(const ChartModel &chart, int quantity) {
    Points points;
    // ForEachRun hands over the points in [0, PointCount) as runs of parallel X and Y spans,
    // possibly several per line. Joining them here gives the whole line in order, as a window that
    // loads every run would see it.
    chart.ForEachRun(quantity, 0, chart.PointCount(quantity), [&](std::span<const double> xs, std::span<const double> ys) {
        EXPECT_EQ(xs.size(), ys.size());
        for (std::size_t i = 0; i < xs.size(); ++i) points.emplace_back(xs[i], ys[i]);
    });
    return points;
}

// Lines are numbered from 1 up to kChartQuantities inclusive, so the loop starts at 1 and includes
// the last quantity.
std::set<int> VisibleLines(const ChartModel &chart) {
    std::set<int> visible;
    for (int q = 1; q <= vilo::kChartQuantities; ++q)
        if (chart.Visible(q)) visible.insert(q);
    return visible;
}

// EXPECT_DOUBLE_EQ allows a few units in the last place. Shift and stretch results such as 0.05 or
// 39.025 come from division and would not match exactly.
void ExpectRange(const AxisRange &actual, const AxisRange &expected) {
    EXPECT_DOUBLE_EQ(actual.min, expected.min);
    EXPECT_DOUBLE_EQ(actual.max, expected.max);
}

// Both bounds must be fixed. A navigation click fixes both ends of the axis it acts on, and the
// startup time axis is fixed too.
void ExpectFixed(const ChartModel &chart, Axis axis) {
    EXPECT_FALSE(chart.Bounds(axis).autoMin);
    EXPECT_FALSE(chart.Bounds(axis).autoMax);
}

// ---- The grids

TEST(GraphCells, EveryReadingGoesToTheCellHeadedByIt) {
    using vilo::Grid;
    using vilo::Reading;
    // One row per reading: the grid and column its value is written to, the header that column
    // shows, and its chart line (0 when the reading has no line).
    struct Case {
        Reading reading;
        Grid grid;
        int column;
        std::string header;
        int chartQuantity;
        std::string d1Item;  // the D_1 item that selects its line
    };
    const Case cases[] = {
        {Reading::W, Grid::Table, 2, "W код", 1, "Код температуры W"},
        {Reading::U, Grid::Table, 3, "U код", 2, "Код влажности U"},
        {Reading::T, Grid::Table, 4, "T, °C", 3, "Температура T"},
        {Reading::Rh, Grid::Table, 5, "Rh, %", 4, "Влажность Rh"},
        {Reading::Td, Grid::Table, 6, "Td, °C", 5, "Точка росы "},
        {Reading::a, Grid::Table, 7, "a, г/м^3", 6, "Абс. влажность"},
        {Reading::d, Grid::Table, 8, "d, млн^-1", 7, "Влагосодержание"},
        {Reading::AdcCode, Grid::Table1, 0, "Код АЦП", 0, ""},
        {Reading::P, Grid::Table1, 1, "Р, КПа", 0, ""},
    };
    // Each reading is checked against its cell, its header, its chart quantity and, for plotted
    // readings, the combo item and series name.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.header);
        const vilo::CellRef cell = vilo::CellOf(c.reading);
        EXPECT_EQ(cell, (vilo::CellRef{c.grid, c.column}));
        // Table and Table1 have separate header arrays, so the array is picked by the grid that
        // CellOf returned.
        const std::span<const std::string_view> headers =
            c.grid == Grid::Table ? std::span<const std::string_view>(vilo::kTableHeaders) : std::span<const std::string_view>(vilo::kTable1Headers);
        // ASSERT rather than EXPECT, so that an out-of-range column stops this case before the
        // header array is indexed with it.
        ASSERT_LT(cell.column, static_cast<int>(headers.size()));
        EXPECT_EQ(headers[cell.column], c.header);
        EXPECT_EQ(vilo::ChartQuantityOf(c.reading), c.chartQuantity);
        // AdcCode and P have quantity 0, meaning no chart line. They are skipped because the item
        // and name arrays are indexed by quantity - 1.
        if (c.chartQuantity != 0) {
            EXPECT_EQ(vilo::kQuantityItems[c.chartQuantity - 1], c.d1Item);
            // The series name is "Series1" followed by the quantity. For example, quantity 3 gives
            // "Series13".
            EXPECT_EQ(vilo::kSeriesNames[c.chartQuantity - 1], "Series1" + std::to_string(c.chartQuantity));
        }
    }
    // The port and serial columns of Table hold no reading and so are not covered by CellOf; their
    // headers are checked by name here.
    EXPECT_EQ(vilo::kTableHeaders[vilo::kPortColumn], "COM-порт");
    EXPECT_EQ(vilo::kTableHeaders[vilo::kSerialColumn], "  №");
    EXPECT_EQ(vilo::kStartupPortCell, "COM-1");
}

// ---- Lines

TEST(GraphLines, StartUpShowsTemperatureOnAFixedTimeAxis) {
    const ChartModel chart;
    EXPECT_EQ(VisibleLines(chart), std::set<int>{3});
    EXPECT_EQ(vilo::kQuantityItems[vilo::kStartupD1Index], "Температура T");
    ExpectFixed(chart, Axis::Bottom);
    ExpectRange(chart.Shown(Axis::Bottom), {0, 2});
    EXPECT_TRUE(chart.Bounds(Axis::Left).autoMin);
    EXPECT_TRUE(chart.Bounds(Axis::Left).autoMax);
    ExpectRange(chart.Shown(Axis::Left), {0, 1});  // nothing to go by yet
    for (int q = 1; q <= vilo::kChartQuantities; ++q) EXPECT_EQ(chart.PointCount(q), 0u) << q;
}

TEST(GraphLines, TheFirstPointOfAnEmptyLineIsDoubled) {
    struct Case {
        int quantity;
        double x, y;
        double riseTo;  // y + 0.00001
    };
    const Case cases[] = {
        {3, 0.5, 21.25, 21.25001},        // the visible line
        {1, 0, 0, 0.00001},               // hidden; the (0, 0) of "Начинать построение из нуля"
        {7, 1.2, -1000000, -999999.99999}, // hidden, a derived value
    };
    // Each case uses a fresh chart, so the line starts empty and its first AddPoint is a first
    // point.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.quantity);
        ChartModel chart;
        const auto visibleBefore = VisibleLines(chart);
        ASSERT_TRUE(chart.AddPoint(c.quantity, c.x, c.y));
        const Points first = PointsOf(chart, c.quantity);
        // A single AddPoint on an empty line stores two points. The second keeps the X and adds
        // kFirstPointRise to the Y, so the line has a drawable segment at once.
        ASSERT_EQ(first.size(), 2u);
        EXPECT_EQ(first[0], std::make_pair(c.x, c.y));
        EXPECT_EQ(first[1].first, c.x);
        EXPECT_DOUBLE_EQ(first[1].second, c.riseTo);
        // The raised Y must equal y + kFirstPointRise bit for bit. For example, 21.25 becomes
        // 21.25001, as riseTo states within DOUBLE_EQ tolerance.
        EXPECT_EQ(first[1].second, c.y + vilo::kFirstPointRise);

        ASSERT_TRUE(chart.AddPoint(c.quantity, c.x + 1, c.y + 2));  // later points come singly
        EXPECT_EQ(chart.PointCount(c.quantity), 3u);
        EXPECT_EQ(PointsOf(chart, c.quantity).back(), std::make_pair(c.x + 1, c.y + 2));
        // Adding points never changes which lines are shown, whether the line is visible or
        // hidden.
        EXPECT_EQ(VisibleLines(chart), visibleBefore);
        // Points go only to their own line; every other quantity stays empty.
        for (int q = 1; q <= vilo::kChartQuantities; ++q) {
            if (q != c.quantity) {
                EXPECT_EQ(chart.PointCount(q), 0u) << q;
            }
        }
    }
}

// A clear at once ("Очистить график" while nothing runs) and one during a run, which waits
// for the next point: either way every line empties and that point is a first point again.
TEST(GraphLines, AfterAClearTheNextPointIsDoubledAgain) {
    struct Case {
        const char *name;
        bool pending;
    };
    // The chart is rebuilt for each case. The loop takes each Case by value, which is enough for
    // its two fields.
    for (const Case c : {Case{"at once", false}, Case{"before the next point", true}}) {
        SCOPED_TRACE(c.name);
        ChartModel chart;
        // Three points per line give 4 stored points on each, because the first point is doubled.
        for (double x : {0.0, 0.5, 1.0}) {
            chart.AddPoint(3, x, 20 + x);
            chart.AddPoint(5, x, 9 + x);  // hidden
        }
        // RequestClear only marks the clear. Both lines keep their 4 points until the next
        // AddPoint.
        if (c.pending) {
            chart.RequestClear();
            EXPECT_TRUE(chart.ClearPending());
            EXPECT_EQ(chart.PointCount(3), 4u);  // still drawn until the next point
            EXPECT_EQ(chart.PointCount(5), 4u);
        } else {
            chart.Clear();
            EXPECT_EQ(chart.PointCount(3), 0u);
            EXPECT_EQ(chart.PointCount(5), 0u);
        }
        ASSERT_TRUE(chart.AddPoint(5, 1.5, 11));  // the lines go on at the current X
        EXPECT_FALSE(chart.ClearPending());
        EXPECT_EQ(chart.PointCount(3), 0u);
        EXPECT_EQ(PointsOf(chart, 5), (Points{{1.5, 11}, {1.5, 11 + vilo::kFirstPointRise}}));
        chart.AddPoint(3, 1.5, 22);
        EXPECT_EQ(PointsOf(chart, 3), (Points{{1.5, 22}, {1.5, 22 + vilo::kFirstPointRise}}));
        // Clearing empties lines but leaves the visibility selection as it was.
        EXPECT_EQ(VisibleLines(chart), std::set<int>{3});
    }
}

TEST(GraphLines, SelectVisibleShowsExactlyTheChosenLine) {
    // The loop runs from -1 to kChartQuantities so that both out-of-range ends are tried along
    // with every item.
    for (int index = -1; index <= vilo::kChartQuantities; ++index) {
        SCOPED_TRACE(index);
        ChartModel chart;
        // Every line is switched on first, so SelectVisible must also hide all the lines it does
        // not choose.
        for (int q = 1; q <= vilo::kChartQuantities; ++q) chart.SetVisible(q, true);
        chart.SelectVisible(index);
        // Indexes 0..kChartQuantities-1 choose line index + 1. Any index outside that range hides
        // every line.
        const bool item = index >= 0 && index < vilo::kChartQuantities;
        EXPECT_EQ(VisibleLines(chart), item ? std::set<int>{index + 1} : std::set<int>{});
    }
}

TEST(GraphLines, AHiddenLineKeepsTheDataItReceivedMeanwhile) {
    ChartModel chart;
    // Index 6 is quantity 7, the last line.
    chart.SelectVisible(6);  // "Влагосодержание"
    for (int k = 0; k < 5; ++k)
        for (int q = 1; q <= vilo::kChartQuantities; ++q) chart.AddPoint(q, k * 0.1, q * 10 + k);
    // There are 6 points per line: five added, plus the doubled first point. Hidden lines store
    // data just like the visible one.
    for (int q = 1; q <= vilo::kChartQuantities; ++q) EXPECT_EQ(chart.PointCount(q), 6u) << q;
    chart.SelectVisible(2);  // back to "Температура T"
    EXPECT_EQ(VisibleLines(chart), std::set<int>{3});
    const Points t = PointsOf(chart, 3);
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(t.back(), std::make_pair(0.4, 34.0));
    ExpectRange(chart.Shown(Axis::Left), {30, 34});
}

TEST(GraphLines, PointsStayInAscendingX) {
    ChartModel chart;
    for (double x : {1.0, 2.0, 3.0}) chart.AddPoint(2, x, x);
    // LineGeneration changes only when stored points shift places. Appending at or after the last
    // X leaves it unchanged.
    const auto appended = chart.LineGeneration(2);
    // An X equal to the last one is still an append, because equal X values go after the existing
    // ones.
    chart.AddPoint(2, 3.0, 30);  // an equal X goes after the one there
    EXPECT_EQ(chart.LineGeneration(2), appended);
    chart.AddPoint(2, 2.5, 25);
    chart.AddPoint(2, 0.5, 5);
    chart.AddPoint(2, 2.0, 20);
    // The expected order is ascending X. Equal X values stay in arrival order, for example (2, 2)
    // before (2, 20) and (3, 3) before (3, 30), and (0.5, 5) goes in front of the doubled first
    // pair.
    EXPECT_EQ(PointsOf(chart, 2), (Points{{0.5, 5},
                                          {1, 1},
                                          {1, 1 + vilo::kFirstPointRise},
                                          {2, 2},
                                          {2, 20},
                                          {2.5, 25},
                                          {3, 3},
                                          {3, 30}}));
    // The inserts moved stored points, so the generation changed and a window has to reload the
    // line rather than append to it.
    EXPECT_NE(chart.LineGeneration(2), appended);  // the window must load the line again
}

// ---- Storage: lines in blocks of a few points, so that a short line spans several blocks.

// The lengths of the runs ForEachRun gives for [from, to).
std::vector<std::size_t> RunLengths(const ChartModel &chart, int quantity, std::size_t from, std::size_t to) {
    std::vector<std::size_t> lengths;
    chart.ForEachRun(quantity, from, to, [&](std::span<const double> xs, std::span<const double> ys) {
        EXPECT_EQ(xs.size(), ys.size());
        lengths.push_back(xs.size());
    });
    return lengths;
}

// Point(q, i) agrees with the runs, point by point.
void ExpectPointsByIndex(const ChartModel &chart, int quantity, const Points &expected) {
    // The line is checked through both access paths: the runs from ForEachRun and Point(q, i) one
    // index at a time.
    ASSERT_EQ(chart.PointCount(quantity), expected.size());
    EXPECT_EQ(PointsOf(chart, quantity), expected);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const vilo::ChartPoint point = chart.Point(quantity, i);
        ASSERT_EQ(std::make_pair(point.x, point.y), expected[i]) << "point " << i;
    }
}

TEST(GraphStorage, PointsRunInOrderAcrossBlocks) {
    // The argument sets the points per block. With 4, the 14 points below span four blocks.
    ChartModel chart(4);
    Points expected{{0, 100}, {0, 100 + vilo::kFirstPointRise}};
    chart.AddPoint(3, 0, 100);
    for (int k = 1; k <= 12; ++k) {
        chart.AddPoint(3, k, 100 + k);
        expected.emplace_back(k, 100 + k);
    }
    ExpectPointsByIndex(chart, 3, expected);  // 14 points: blocks of 4, 4, 4, 2
    // A fresh chart's generation is the starting value. It is still equal after only appends, so
    // appends never bump it.
    EXPECT_EQ(chart.LineGeneration(3), ChartModel(4).LineGeneration(3));  // appended only
    // ResetChartBounds makes the bottom axis automatic. It then spans the data's X values, 0 ..
    // 12, instead of the fixed 0..2.
    chart.ResetChartBounds();
    ExpectRange(chart.Shown(Axis::Bottom), {0, 12});

    struct Case {
        std::size_t from, to;
        std::vector<std::size_t> lengths;
    };
    // Runs never cross a block boundary. For example, [3, 10) gives index 3 from the first block,
    // 4..7 from the second and 8..9 from the third, so 1, 4, 2. Ranges past the count are clamped,
    // and empty or inverted ranges give no run.
    const Case cases[] = {
        {0, 14, {4, 4, 4, 2}},
        {3, 10, {1, 4, 2}},  // a window appending from its last count on
        {4, 8, {4}},
        {13, 100, {1}},  // clamped to the count
        {14, 20, {}},
        {5, 5, {}},
        {9, 2, {}},
    };
    for (const Case &c : cases) EXPECT_EQ(RunLengths(chart, 3, c.from, c.to), c.lengths) << c.from << ".." << c.to;
}

// Points with an X below the last go after those with X up to their own, wherever that falls
// among the blocks, with every point after them moving up one place.
TEST(GraphStorage, AnEarlierXIsInsertedAcrossBlockBoundaries) {
    const double evens[] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20};
    // The later X values include values below every point (-1 twice), duplicates of stored values
    // (8, 20, 1), and one value above the last (20.5).
    const double later[] = {19, -1, 7, 8, 8, 0, 3, 15, 20, -1, 11, 5, 20.5, 1, 1, 9};
    // Each power-of-two block size is tried. Size 1 makes every insertion cross a block boundary.
    for (const std::size_t blockPoints : {1, 2, 4, 8}) {
        SCOPED_TRACE(blockPoints);
        ChartModel chart(blockPoints);
        Points expected;
        double y = 0;
        // add mirrors the model's rule with upper_bound: a new point goes after every point whose
        // X is not above its own. Y counts up so that every point is unique.
        const auto add = [&](double x) {
            y += 1;  // every point its own Y, so that a misplaced one shows
            chart.AddPoint(2, x, y);
            const auto at = std::upper_bound(expected.begin(), expected.end(), x,
                                             [](double v, const std::pair<double, double> &p) { return v < p.first; });
            expected.insert(at, {x, y});
        };
        for (const double x : evens) add(x);
        // The model doubled the first point (0, 1). The mirror did not, so the raised copy is put
        // in by hand at index 1.
        expected.insert(expected.begin() + 1, {0, 1 + vilo::kFirstPointRise});
        for (const double x : later) {
            SCOPED_TRACE(x);
            add(x);
            ExpectPointsByIndex(chart, 2, expected);
            // The loop stops at the first mismatch. Every later comparison would fail from the
            // same shifted point.
            if (HasFailure()) return;
        }
        chart.ResetChartBounds();
        chart.SelectVisible(1);
        ExpectRange(chart.Shown(Axis::Bottom), {-1, 20.5});
    }
}

// A clear keeps the blocks: a shorter refill shows none of the old points, a longer one
// goes on into new blocks.
TEST(GraphStorage, AClearedLineFillsItsBlocksAgain) {
    ChartModel chart(4);
    // Ten points give 11 stored places (the first is doubled), spread over three blocks of 4.
    for (int k = 0; k < 10; ++k) chart.AddPoint(3, k, 50 + k);
    const auto generation = chart.LineGeneration(3);
    chart.Clear();
    // Clear bumps the generation even though the blocks are kept, so a window drops what it had
    // loaded.
    EXPECT_NE(chart.LineGeneration(3), generation);
    EXPECT_TRUE(RunLengths(chart, 3, 0, 100).empty());
    // Reading past the count, here on an empty line, gives NaN rather than a leftover point from
    // before the clear.
    EXPECT_TRUE(std::isnan(chart.Point(3, 0).x));

    Points expected{{100, 0}, {100, vilo::kFirstPointRise}};
    chart.AddPoint(3, 100, 0);
    for (int k = 1; k <= 4; ++k) {
        chart.AddPoint(3, 100 + k, k);
        expected.emplace_back(100 + k, k);
    }
    // The line after the clear has 6 points, below the 11 places held before, and no point from
    // the old fill shows through.
    ExpectPointsByIndex(chart, 3, expected);  // 6 of the 11 places held before
    chart.ResetChartBounds();
    ExpectRange(chart.Shown(Axis::Bottom), {100, 104});

    for (int k = 5; k <= 20; ++k) {
        chart.AddPoint(3, 100 + k, k);
        expected.emplace_back(100 + k, k);
    }
    // X 100.5 lands after the pair at 100, at index 2. Every later point moves up one place, into
    // blocks both old and newly added.
    chart.AddPoint(3, 100.5, -1);  // and one before the last, over the old and the new blocks
    expected.insert(expected.begin() + 2, {100.5, -1});
    ExpectPointsByIndex(chart, 3, expected);
    // The axis has stayed automatic since the reset, so it now reaches the last X, 120.
    ExpectRange(chart.Shown(Axis::Bottom), {100, 120});
}

TEST(GraphStorage, TheBlockSizeIsAPowerOfTwo) {
    // Block sizes must be powers of two. Zero and 3, 6 and 1000 throw invalid_argument from the
    // constructor.
    for (const std::size_t bad : {0, 3, 6, 1000}) EXPECT_THROW(ChartModel{bad}, std::invalid_argument) << bad;
    EXPECT_EQ(vilo::PointBlocks().BlockPoints(), vilo::kChartBlockPoints);
}

TEST(GraphLines, WhatCannotBeDrawnChangesNothing) {
    ChartModel chart;
    chart.AddPoint(3, 0, 1);
    // The clear is left pending, so that a refused point is also seen not to carry it out.
    chart.RequestClear();
    const auto revision = chart.Revision();
    const double inf = std::numeric_limits<double>::infinity();
    // Quantities 0, 8 and -1 are refused, and so is a non-finite X: NaN or either infinity. A NaN
    // Y is accepted elsewhere as a gap.
    const std::pair<int, double> refused[] = {{0, 1}, {8, 1}, {-1, 1}, {3, std::nan("")}, {3, inf}, {3, -inf}};
    for (const auto &[quantity, x] : refused) {
        SCOPED_TRACE(quantity);
        EXPECT_FALSE(chart.AddPoint(quantity, x, 2));
    }
    EXPECT_EQ(chart.Revision(), revision);
    EXPECT_TRUE(chart.ClearPending());
    EXPECT_EQ(chart.PointCount(3), 2u);
    EXPECT_TRUE(PointsOf(chart, 0).empty());
    EXPECT_TRUE(PointsOf(chart, 8).empty());
    // Point on an out-of-range quantity, or past the last point, returns NaN coordinates instead
    // of failing.
    EXPECT_TRUE(std::isnan(chart.Point(0, 0).x));
    EXPECT_TRUE(std::isnan(chart.Point(8, 0).y));
    EXPECT_TRUE(std::isnan(chart.Point(3, 2).x));  // past the last point
    EXPECT_FALSE(chart.Visible(8));
}

// The window redraws when the revision moved since its last drawing.
TEST(GraphLines, RevisionMovesWithEveryChangeOfThePicture) {
    ChartModel chart;
    struct Step {
        const char *name;
        std::function<void(ChartModel &)> apply;
        bool changes;
    };
    const Step steps[] = {
        {"first point", [](ChartModel &c) { c.AddPoint(3, 0, 20); }, true},
        {"a point on a hidden line", [](ChartModel &c) { c.AddPoint(4, 0, 50); }, true},
        {"the same selection again", [](ChartModel &c) { c.SelectVisible(2); }, false},
        {"another selection", [](ChartModel &c) { c.SelectVisible(3); }, true},
        {"X outside the following window", [](ChartModel &c) { c.FollowNewX(1.0, false); }, false},
        {"X inside it", [](ChartModel &c) { c.FollowNewX(2.0, false); }, true},
        {"maximum already automatic", [](ChartModel &c) { c.FollowNewX(2.0, true); }, false},
        {"shift", [](ChartModel &c) { c.Move(MoveButton::UpMoveBtn); }, true},
        {"stretch", [](ChartModel &c) { c.Stretch(StretchButton::DownScrathBtn); }, true},
        {"zoom", [](ChartModel &c) { c.SetRange(Axis::Left, 0, 100); }, true},
        {"automatic bounds", [](ChartModel &c) { c.ResetChartBounds(); }, true},
        {"clear requested", [](ChartModel &c) { c.RequestClear(); }, false},
        {"point after it", [](ChartModel &c) { c.AddPoint(3, 1, 21); }, true},
        {"clear", [](ChartModel &c) { c.Clear(); }, true},
    };
    for (const Step &step : steps) {
        const auto before = chart.Revision();
        step.apply(chart);
        // Only whether the revision moved is checked, not by how much.
        EXPECT_EQ(chart.Revision() != before, step.changes) << step.name;
    }
}

// ---- Axes

// Lines 3 (visible) and 4 (hidden) with points; line 6 empty.
class GraphBounds : public ::testing::Test {
protected:
    void SetUp() override {
        chart.AddPoint(3, 0.5, 20);
        chart.AddPoint(3, 1.0, 25);
        chart.AddPoint(3, 2.0, std::nan(""));  // drawn as a gap, no part in the bounds
        chart.AddPoint(3, 3.0, 22);
        chart.AddPoint(4, 0.25, 90);
        chart.AddPoint(4, 10.0, -5);
        chart.ResetChartBounds();
    }
    ChartModel chart;
};

// Each case sets the visible lines exactly and checks the automatic ranges that result.
TEST_F(GraphBounds, AutomaticBoundsComeFromTheVisibleLines) {
    struct Case {
        std::set<int> visible;
        AxisRange left, bottom;
    };
    const Case cases[] = {
        {{3}, {20, 25}, {0.5, 3}},
        {{4}, {-5, 90 + vilo::kFirstPointRise}, {0.25, 10}},
        {{3, 4}, {-5, 90 + vilo::kFirstPointRise}, {0.25, 10}},
        {{}, {-5, 90 + vilo::kFirstPointRise}, {0.25, 10}},  // none visible: all lines
        {{6}, {0, 1}, {0, 1}},                               // a visible line without points
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.visible));
        for (int q = 1; q <= vilo::kChartQuantities; ++q) chart.SetVisible(q, c.visible.count(q) != 0);
        ExpectRange(chart.Shown(Axis::Left), c.left);
        ExpectRange(chart.Shown(Axis::Bottom), c.bottom);
    }
}

TEST(GraphAxes, TheShownRangeIsNeverEmptyOrInverted) {
    ChartModel chart;
    chart.ResetChartBounds();
    // With no points at all, the automatic range is 0..1.
    ExpectRange(chart.Shown(Axis::Bottom), {0, 1});  // empty chart
    chart.AddPoint(3, 5, 1);
    // A single X value would give an empty range, so it is widened by 0.5 on each side: 5 becomes
    // 4.5..5.5.
    ExpectRange(chart.Shown(Axis::Bottom), {4.5, 5.5});  // one X only
    // The doubled first point already gives the Y values a span: 1 to 1 + kFirstPointRise.
    ExpectRange(chart.Shown(Axis::Left), {1, 1 + vilo::kFirstPointRise});

    // A minimum fixed beyond the points, the maximum automatic again by the following rule.
    chart.SetRange(Axis::Bottom, 8, 9);
    // X 2 lies in the following window, so the maximum turns automatic. The data reach only 5,
    // below the fixed minimum 8, and the shown range stays 8..9 instead of inverting.
    chart.FollowNewX(2, false);
    ExpectRange(chart.Shown(Axis::Bottom), {8, 9});
    chart.SetRange(Axis::Bottom, 5, 6);
    // The data maximum 5 now equals the fixed minimum 5, and the range stays 5..6 rather than
    // collapsing to a point.
    chart.FollowNewX(2, false);
    ExpectRange(chart.Shown(Axis::Bottom), {5, 6});  // the last X equals the minimum
    chart.AddPoint(3, 7, 1);
    // With a point at 7, the automatic maximum follows the data above the fixed minimum.
    ExpectRange(chart.Shown(Axis::Bottom), {5, 7});

    chart.SetRange(Axis::Left, 3, -3);  // a zoom given the other way round
    ExpectRange(chart.Shown(Axis::Left), {-3, 3});
}

TEST_F(GraphBounds, ResetChartBoundsFollowsTheVisibleLineAgain) {
    // Each click fixes the axis it acts on. These three fix both axes.
    chart.Move(MoveButton::LeftMoveBtn);
    chart.Move(MoveButton::DownMoveBtn);
    chart.Stretch(StretchButton::UpScrathBtn);
    ExpectFixed(chart, Axis::Left);
    ExpectFixed(chart, Axis::Bottom);

    chart.ResetChartBounds();
    for (Axis axis : {Axis::Left, Axis::Bottom}) {
        EXPECT_TRUE(chart.Bounds(axis).autoMin);
        EXPECT_TRUE(chart.Bounds(axis).autoMax);
    }
    ExpectRange(chart.Shown(Axis::Left), {20, 25});
    ExpectRange(chart.Shown(Axis::Bottom), {0.5, 3});

    // The next point, outside [1.9, 2.1] and without following, leaves both automatic.
    chart.AddPoint(3, 4.0, 30);
    // X 4 lies outside 1.9..2.1 and following is off. Both axes are automatic already and simply
    // take in the new point.
    chart.FollowNewX(4.0, false);
    ExpectRange(chart.Shown(Axis::Left), {20, 30});
    ExpectRange(chart.Shown(Axis::Bottom), {0.5, 4});
}

// One click on one axis: the range set before the click and the range expected after it.
struct Navigation {
    const char *name;
    std::function<void(ChartModel &)> click;
    Axis axis;
    AxisRange from, to;
};

void CheckNavigation(const Navigation &n) {
    SCOPED_TRACE(n.name);
    ChartModel chart;
    // The other axis is fixed at 7..8 and must stay there, so a click moves only its own axis.
    const Axis other = n.axis == Axis::Left ? Axis::Bottom : Axis::Left;
    chart.SetRange(n.axis, n.from.min, n.from.max);
    chart.SetRange(other, 7, 8);
    n.click(chart);
    ExpectRange(chart.Shown(n.axis), n.to);
    ExpectFixed(chart, n.axis);
    ExpectRange(chart.Shown(other), {7, 8});
}

// A shift moves both bounds by span / 40. Bottom 0..2 moves by 0.05, and Left 0..40 by 1.
// LeftMoveBtn and DownMoveBtn raise the bounds, the other two lower them.
TEST(GraphAxes, ShiftMovesBothBoundsByAFortiethOfTheSpan) {
    const Navigation cases[] = {
        {"LeftMoveBtn", [](ChartModel &c) { c.Move(MoveButton::LeftMoveBtn); }, Axis::Bottom, {0, 2}, {0.05, 2.05}},
        {"RightMoveBtn", [](ChartModel &c) { c.Move(MoveButton::RightMoveBtn); }, Axis::Bottom, {0, 2}, {-0.05, 1.95}},
        {"DownMoveBtn", [](ChartModel &c) { c.Move(MoveButton::DownMoveBtn); }, Axis::Left, {0, 40}, {1, 41}},
        {"UpMoveBtn", [](ChartModel &c) { c.Move(MoveButton::UpMoveBtn); }, Axis::Left, {0, 40}, {-1, 39}},
        {"RightMoveBtn far from any data", [](ChartModel &c) { c.Move(MoveButton::RightMoveBtn); }, Axis::Bottom,
         {-1000, -960}, {-1001, -961}},
    };
    for (const Navigation &n : cases) CheckNavigation(n);
}

// A stretch first moves the minimum by span / 40, then the maximum by the new span / 40. For Left
// on 0..40: the minimum becomes 1, the span 39, and the maximum 40 - 0.975 = 39.025.
TEST(GraphAxes, StretchMovesTheMinimumThenTheMaximumByTheNewSpan) {
    const Navigation cases[] = {
        {"LeftScrathBtn", [](ChartModel &c) { c.Stretch(StretchButton::LeftScrathBtn); }, Axis::Left, {0, 40}, {1, 39.025}},
        {"UpScrathBtn", [](ChartModel &c) { c.Stretch(StretchButton::UpScrathBtn); }, Axis::Left, {0, 40}, {-1, 41.025}},
        {"DownScrathBtn", [](ChartModel &c) { c.Stretch(StretchButton::DownScrathBtn); }, Axis::Bottom, {0, 2}, {0.05, 1.95125}},
        {"RightScrathBtn", [](ChartModel &c) { c.Stretch(StretchButton::RightScrathBtn); }, Axis::Bottom, {0, 2}, {-0.05, 2.05125}},
        // The span after one click: s · (39/40)² narrowing, s · (41/40)² widening.
        {"LeftScrathBtn on 10..90", [](ChartModel &c) { c.Stretch(StretchButton::LeftScrathBtn); }, Axis::Left, {10, 90},
         {12, 12 + 80 * (39.0 / 40) * (39.0 / 40)}},
        {"RightScrathBtn on 10..90", [](ChartModel &c) { c.Stretch(StretchButton::RightScrathBtn); }, Axis::Bottom, {10, 90},
         {8, 8 + 80 * (41.0 / 40) * (41.0 / 40)}},
    };
    // Worked example for 10..90: the minimum goes to 12, the span becomes 78, the maximum 90 -
    // 1.95 = 88.05, and the span 76.05 = 80 · (39/40)².
    for (const Navigation &n : cases) CheckNavigation(n);
}

TEST(GraphAxes, NarrowingNeverBringsTheMinimumAboveTheMaximum) {
    // The starting ranges include spans tiny against their magnitude, such as 1e6 .. 1e6 + 1e-6
    // and 0 .. 1e-300, and a span of 2e300.
    const AxisRange starts[] = {{0, 40}, {0, 2}, {1e6, 1e6 + 1e-6}, {-3, -2.999999999}, {0, 1e-300}, {-1e300, 1e300}};
    const std::pair<StretchButton, Axis> buttons[] = {{StretchButton::LeftScrathBtn, Axis::Left},
                                                      {StretchButton::DownScrathBtn, Axis::Bottom}};
    for (const AxisRange &start : starts) {
        for (const auto &[button, axis] : buttons) {
            SCOPED_TRACE(testing::Message() << start.min << ".." << start.max);
            ChartModel chart;
            chart.SetRange(axis, start.min, start.max);
            // span holds the previous click's span, so each narrowing click is checked not to
            // widen the range.
            double span = start.max - start.min;
            for (int click = 0; click < 1000; ++click) {
                chart.Stretch(button);
                const AxisRange shown = chart.Shown(axis);
                // After 1000 narrowing clicks the minimum must still lie strictly below the
                // maximum and inside the starting range.
                ASSERT_LT(shown.min, shown.max) << "click " << click;
                ASSERT_GE(shown.min, start.min);
                ASSERT_LE(shown.max, start.max);
                ASSERT_LE(shown.max - shown.min, span);
                span = shown.max - shown.min;
            }
        }
    }
}

// An automatic axis is shifted or stretched from what it shows, and stays where it was put
// while points arrive.
TEST(GraphAxes, NavigatingAnAutomaticAxisStartsFromTheShownRange) {
    const Navigation cases[] = {
        {"DownMoveBtn", [](ChartModel &c) { c.Move(MoveButton::DownMoveBtn); }, Axis::Left, {10, 50}, {11, 51}},
        {"LeftMoveBtn", [](ChartModel &c) { c.Move(MoveButton::LeftMoveBtn); }, Axis::Bottom, {0, 4}, {0.1, 4.1}},
        {"LeftScrathBtn", [](ChartModel &c) { c.Stretch(StretchButton::LeftScrathBtn); }, Axis::Left, {10, 50}, {11, 49.025}},
        {"RightScrathBtn", [](ChartModel &c) { c.Stretch(StretchButton::RightScrathBtn); }, Axis::Bottom, {0, 4}, {-0.1, 4.1025}},
    };
    for (const Navigation &n : cases) {
        SCOPED_TRACE(n.name);
        ChartModel chart;
        chart.AddPoint(3, 0, 10);
        chart.AddPoint(3, 4, 50);
        chart.AddPoint(2, 90, 900);  // hidden
        chart.ResetChartBounds();
        ExpectRange(chart.Shown(n.axis), n.from);
        // The click starts from the shown automatic range. For example, DownMoveBtn moves 10..50
        // by 40/40 to 11..51, and RightScrathBtn turns 0..4 into -0.1 .. 4 + 4.1/40 = 4.1025.
        n.click(chart);
        ExpectRange(chart.Shown(n.axis), n.to);
        ExpectFixed(chart, n.axis);
        chart.AddPoint(3, 5, 100);
        // A new point with X 5, outside the following window, leaves the navigated axis where it
        // was put.
        chart.FollowNewX(5, false);
        ExpectRange(chart.Shown(n.axis), n.to);
    }
    ChartModel empty;  // nothing drawn: 0 .. 1 is what moves
    empty.Move(MoveButton::UpMoveBtn);
    // An empty chart shows 0..1, so Up moves it by 1/40 to -0.025..0.975.
    ExpectRange(empty.Shown(Axis::Left), {-0.025, 0.975});
}

// Without following, FollowNewX turns the bottom maximum automatic only for an X in 1.9..2.1, both
// ends included. With followUpdates it does so for any X. The minimum stays fixed at 0 either way.
TEST(GraphAxes, TheBottomMaximumFollowsAnXNearTwoOrEveryXWhenAsked) {
    struct Case {
        double x;
        bool followUpdates;
        bool automatic;
    };
    const Case cases[] = {
        {1.89, false, false}, {1.9, false, true},  {2.0, false, true}, {2.1, false, true},
        {2.11, false, false}, {0, false, false},   {0, true, true},    {1.89, true, true},
        {2.11, true, true},   {1000, true, true},  {-1, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << (c.followUpdates ? " following" : ""));
        ChartModel chart;  // bottom axis 0 .. 2, fixed
        chart.AddPoint(3, 0, 20);
        chart.AddPoint(3, 3, 21);
        chart.FollowNewX(c.x, c.followUpdates);
        EXPECT_EQ(chart.Bounds(Axis::Bottom).autoMax, c.automatic);
        EXPECT_FALSE(chart.Bounds(Axis::Bottom).autoMin);
        // When automatic, the maximum is the last data X, 3, not the X passed to FollowNewX.
        ExpectRange(chart.Shown(Axis::Bottom), {0, c.automatic ? 3.0 : 2.0});
    }
}

TEST(GraphAxes, AMaximumFixedByNavigationLastsUntilTheNextPointWhenFollowing) {
    const Navigation clicks[] = {
        {"LeftMoveBtn", [](ChartModel &c) { c.Move(MoveButton::LeftMoveBtn); }, Axis::Bottom, {0, 3}, {0.075, 3.075}},
        {"DownScrathBtn", [](ChartModel &c) { c.Stretch(StretchButton::DownScrathBtn); }, Axis::Bottom, {0, 3},
         {0.075, 3 - 2.925 / 40}},
    };
    for (const Navigation &n : clicks) {
        SCOPED_TRACE(n.name);
        ChartModel chart;
        chart.AddPoint(3, 0, 20);
        chart.AddPoint(3, 3, 21);
        // X 2.0 turns the maximum automatic, so the axis shows 0..3 before the click.
        chart.FollowNewX(2.0, false);
        ExpectRange(chart.Shown(Axis::Bottom), n.from);
        // Shift: 3/40 = 0.075 on both bounds. Stretch: the minimum goes to 0.075, the span becomes
        // 2.925, and the maximum 3 - 2.925/40.
        n.click(chart);
        ExpectRange(chart.Shown(Axis::Bottom), n.to);

        chart.AddPoint(3, 3.5, 22);
        chart.FollowNewX(3.5, false);  // not following: stays
        ExpectRange(chart.Shown(Axis::Bottom), n.to);
        chart.AddPoint(3, 4, 23);
        // With following on, the next FollowNewX makes the maximum automatic again. The minimum
        // keeps the navigated value.
        chart.FollowNewX(4, true);  // following: the maximum is automatic again
        EXPECT_TRUE(chart.Bounds(Axis::Bottom).autoMax);
        EXPECT_FALSE(chart.Bounds(Axis::Bottom).autoMin);
        ExpectRange(chart.Shown(Axis::Bottom), {n.to.min, 4});
    }
}

// A run as the job feeds it: one temperature point a second in minutes, the time axis fixed to
// 0 .. 2 until the time comes near two minutes, then growing with the data; a clear halfway
// empties the chart at the next point, and the lines go on at the current X.
TEST(GraphRun, TheTimeAxisGrowsFromTwoMinutesAndAClearWaitsForTheNextPoint) {
    // kStep is one second in minutes: 1000 ms times the per-millisecond minute scale, about
    // 0.0166667.
    constexpr double kStep = 1000 * 1.6666666e-5;  // 1 s in minutes
    ChartModel chart;
    double x = 0;
    bool followed = false;
    // This makes 201 points, X from 0 in steps of kStep. The accumulated X reaches 1.9 after about
    // 114 steps.
    for (int k = 0; k <= 200; ++k, x += kStep) {
        // The clear is requested before point 150 is added, so that very point is the one that
        // carries it out.
        if (k == 150) chart.RequestClear();
        chart.FollowNewX(x, false);
        chart.AddPoint(3, x, 20 + 0.01 * k);
        // followed stays true once set. After the maximum turns automatic, nothing here makes it
        // fixed again, including the clear.
        followed = followed || (x >= 1.9 && x <= 2.1);
        const AxisRange shown = chart.Shown(Axis::Bottom);
        // The minimum stays at the fixed 0 throughout, even after the clear leaves only points
        // near X 2.5.
        ASSERT_EQ(shown.min, 0) << k;
        // Before following, the maximum stays at 2. After it, the maximum is the last X, which at
        // first is still just below 2.
        ASSERT_EQ(shown.max, followed ? x : 2.0) << k;  // automatic: the last X, even below 2
        if (k == 150) {
            const double y = 20 + 0.01 * k;
            EXPECT_EQ(PointsOf(chart, 3), (Points{{x, y}, {x, y + vilo::kFirstPointRise}}));
        }
    }
    EXPECT_TRUE(followed);
    // The count is 2 for point 150, doubled as the first point after the clear, plus one each for
    // points 151 to 200.
    EXPECT_EQ(chart.PointCount(3), 52u);  // 2 for the point after the clear, then 50 more
}

}  // namespace
