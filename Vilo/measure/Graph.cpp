// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/Graph.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace vilo {

// ---- PointBlocks

PointBlocks::PointBlocks(std::size_t blockPoints) {
    // Zero counts as no power of two and is refused too; the shift and mask below rely on it,
    // since index i then lies in block i >> shift_ at place i & mask_ (with 8 points a block,
    // index 13 is place 5 of block 1).
    if (!std::has_single_bit(blockPoints)) throw std::invalid_argument("PointBlocks: the block size must be a power of two");
    shift_ = static_cast<unsigned>(std::countr_zero(blockPoints));
    mask_ = blockPoints - 1;
}

void PointBlocks::PushBack(double x, double y) {
    // Each block holds the block's x values in its first half and its y values in its second; a
    // new block is made only when the index reaches past every block held, so blocks kept after
    // Clear are reused.
    const std::size_t block = size_ >> shift_;
    if (block == blocks_.size()) {
        // Left uninitialised: the pages of a fresh block are touched only as points arrive.
        blocks_.push_back(std::make_unique_for_overwrite<double[]>(2 * BlockPoints()));
    }
    double *values = blocks_[block].get();
    values[size_ & mask_] = x;
    values[BlockPoints() + (size_ & mask_)] = y;
    ++size_;
}

void PointBlocks::Insert(std::size_t at, double x, double y) {
    if (at >= size_) {
        PushBack(x, y);
        return;
    }
    const std::size_t n = BlockPoints();
    // The point set after the last one is a copy of the old last point, so size_ is already one
    // more and the old last place, size_ - 2, is free to be overwritten.
    PushBack(X(size_ - 1), Y(size_ - 1));  // the last point moves up one place
    // The rest from `at` on follow, from the end, a block's share at a time. `hole` is the
    // place whose point has moved up already.
    std::size_t hole = size_ - 2;
    while (hole > at) {
        const std::size_t offset = hole & mask_;
        double *values = blocks_[hole >> shift_].get();
        // A block's first place can only take its value from the block before, so this step moves
        // a single point across the block boundary.
        if (offset == 0) {  // the first place of a block: the last point of the block before
            const double *previous = blocks_[(hole >> shift_) - 1].get();
            values[0] = previous[n - 1];
            values[n] = previous[2 * n - 1];
            --hole;
            continue;
        }
        // The lowest place to shift in this block: at's place when at lies in this block, else 0.
        // Example with 4 points a block, 6 points and at = 1: hole 5 shifts place 0 of block 1 up,
        // the boundary step fills index 4 from index 3, then places 1 and 2 of block 0 move up and
        // the loop stops with hole at 1.
        const std::size_t first = std::max(at, hole - offset) - (hole - offset);  // in the block
        std::copy_backward(values + first, values + offset, values + offset + 1);
        std::copy_backward(values + n + first, values + n + offset, values + n + offset + 1);
        hole -= offset - first;
    }
    double *values = blocks_[at >> shift_].get();
    values[at & mask_] = x;
    values[n + (at & mask_)] = y;
}

std::size_t PointBlocks::UpperBound(double x) const {
    std::size_t low = 0, high = size_;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        // Equal x values count as not above x, so the result is the first index whose x is greater
        // and a new point goes after any points with the same x; X must be non-decreasing, which
        // Append keeps.
        if (X(middle) <= x) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

// ---- ChartModel

ChartModel::ChartModel(std::size_t blockPoints) {
    for (Line &line : lines_) line.points = PointBlocks(blockPoints);
    lines_[kStartupD1Index].visible = true;
    // The bottom axis starts fixed at 0 .. 2 with no automatic end, and only the line at
    // kStartupD1Index is shown.
    bottom_ = {.min = 0, .max = 2, .autoMin = false, .autoMax = false};
}

ChartModel::Line *ChartModel::LineOf(int quantity) {
    // Quantities are numbered from 1; any other number gets no line, and the callers below then
    // return false, 0, NaN or do nothing.
    return quantity >= 1 && quantity <= kChartQuantities ? &lines_[quantity - 1] : nullptr;
}

const ChartModel::Line *ChartModel::LineOf(int quantity) const {
    return quantity >= 1 && quantity <= kChartQuantities ? &lines_[quantity - 1] : nullptr;
}

void ChartModel::Append(Line &line, double x, double y) {
    PointBlocks &points = line.points;
    if (points.Empty() || x >= points.X(points.Size() - 1)) {
        points.PushBack(x, y);
    } else {
        points.Insert(points.UpperBound(x), x, y);
        // A point placed before the end moves the points after it, so the generation changes to
        // tell readers that earlier indices no longer hold the same points; points added at the
        // end leave it alone.
        ++line.generation;
    }
    // yMin and yMax cover only finite y values; a NaN y is still stored as a point. With finiteY
    // at 0 the old extremes are ignored, and the next finite y replaces them.
    if (std::isfinite(y)) {
        if (line.finiteY++ == 0) {
            line.yMin = line.yMax = y;
        } else {
            line.yMin = std::min(line.yMin, y);
            line.yMax = std::max(line.yMax, y);
        }
    }
}

bool ChartModel::AddPoint(int quantity, double x, double y) {
    Line *line = LineOf(quantity);
    // A non-finite x is refused because it would break the x order that UpperBound relies on.
    if (line == nullptr || !std::isfinite(x)) return false;
    // A requested clear takes effect only here, so the old lines stay until the first new point
    // arrives.
    if (clearPending_) ClearLines();
    const bool first = line->points.Empty();
    Append(*line, x, y);
    // A line's first reading is stored twice, the second copy raised by kFirstPointRise, so the
    // line holds two points from its first reading on.
    if (first) Append(*line, x, y + kFirstPointRise);
    ++revision_;
    return true;
}

void ChartModel::ClearLines() {
    for (Line &line : lines_) {
        // The blocks stay: the next run fills the lines again.
        line.points.Clear();
        line.finiteY = 0;
        // The blocks and the extremes stay; finiteY at 0 makes the extremes unused until new
        // points arrive. Only Clear and AddPoint raise the revision.
        ++line.generation;
    }
    clearPending_ = false;
}

void ChartModel::Clear() {
    ClearLines();
    ++revision_;
}

void ChartModel::RequestClear() { clearPending_ = true; }

std::size_t ChartModel::PointCount(int quantity) const {
    const Line *line = LineOf(quantity);
    return line ? line->points.Size() : 0;
}

ChartPoint ChartModel::Point(int quantity, std::size_t i) const {
    const Line *line = LineOf(quantity);
    if (line == nullptr || i >= line->points.Size()) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan};
    }
    return {line->points.X(i), line->points.Y(i)};
}

std::uint64_t ChartModel::LineGeneration(int quantity) const {
    const Line *line = LineOf(quantity);
    return line ? line->generation : 0;
}

bool ChartModel::Visible(int quantity) const {
    const Line *line = LineOf(quantity);
    return line && line->visible;
}

void ChartModel::SetVisible(int quantity, bool visible) {
    Line *line = LineOf(quantity);
    if (line == nullptr || line->visible == visible) return;
    line->visible = visible;
    ++revision_;
}

void ChartModel::SelectVisible(int d1Index) {
    // d1Index counts from 0, so quantity d1Index + 1 alone stays visible; an index outside the
    // range hides every line.
    for (int i = 0; i < kChartQuantities; ++i) SetVisible(i + 1, i == d1Index);
}

void ChartModel::SetRange(Axis axis, double min, double max) {
    if (max < min) std::swap(min, max);
    BoundsOf(axis) = {.min = min, .max = max, .autoMin = false, .autoMax = false};
    ++revision_;
}

AxisRange ChartModel::Shown(Axis axis) const {
    const AxisBounds &bounds = Bounds(axis);
    if (!bounds.autoMin && !bounds.autoMax) return {bounds.min, bounds.max};

    // When no line is visible, every line is used to find the range instead of none.
    const bool anyVisible = std::any_of(lines_.begin(), lines_.end(), [](const Line &l) { return l.visible; });
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (const Line &line : lines_) {
        if (anyVisible && !line.visible) continue;
        if (axis == Axis::Bottom) {
            if (line.points.Empty()) continue;
            lo = std::min(lo, line.points.X(0));
            hi = std::max(hi, line.points.X(line.points.Size() - 1));
        } else {
            if (line.finiteY == 0) continue;
            lo = std::min(lo, line.yMin);
            hi = std::max(hi, line.yMax);
        }
    }
    // No line had a point (or a finite y), so lo is still infinity and hi minus infinity.
    if (lo > hi) {  // nothing to go by
        lo = 0;
        hi = 1;
    }

    AxisRange shown{bounds.autoMin ? lo : bounds.min, bounds.autoMax ? hi : bounds.max};
    if (bounds.autoMin && bounds.autoMax) {
        // A single value gets a span of one around it: yMin = yMax = 3 shows 2.5 .. 3.5.
        if (shown.min == shown.max) {
            shown.min -= 0.5;
            shown.max += 0.5;
        }
    } else if (bounds.autoMin) {
        // The automatic end is moved to one below the fixed end when it would reach or pass it;
        // the line below does the same for an automatic maximum.
        if (!(shown.min < shown.max)) shown.min = shown.max - 1;
    } else if (!(shown.max > shown.min)) {
        shown.max = shown.min + 1;
    }
    return shown;
}

void ChartModel::ResetChartBounds() {
    left_.autoMin = left_.autoMax = true;
    bottom_.autoMin = bottom_.autoMax = true;
    ++revision_;
}

void ChartModel::SetBottomMaximumAuto() {
    if (bottom_.autoMax) return;
    bottom_.autoMax = true;
    ++revision_;
}

void ChartModel::FollowNewX(double x, bool followUpdates) {
    if (BottomMaximumFollows(x, followUpdates)) SetBottomMaximumAuto();
}

AxisBounds &ChartModel::FixAtShown(Axis axis) {
    // The range on screen becomes the fixed range, so moving and stretching start from what is
    // shown even when an end was automatic.
    const AxisRange shown = Shown(axis);
    AxisBounds &bounds = BoundsOf(axis);
    bounds = {.min = shown.min, .max = shown.max, .autoMin = false, .autoMax = false};
    return bounds;
}

void ChartModel::Move(MoveButton button) {
    const bool bottom = button == MoveButton::LeftMoveBtn || button == MoveButton::RightMoveBtn;
    AxisBounds &bounds = FixAtShown(bottom ? Axis::Bottom : Axis::Left);
    const double step = (bounds.max - bounds.min) / kNavigationDivisor;
    // Left and Down add a step of span / kNavigationDivisor to both ends; Right and Up take one
    // away.
    const bool up = button == MoveButton::LeftMoveBtn || button == MoveButton::DownMoveBtn;
    const double offset = up ? step : -step;
    bounds.min += offset;
    bounds.max += offset;
    ++revision_;
}

void ChartModel::Stretch(StretchButton button) {
    const bool left = button == StretchButton::LeftScrathBtn || button == StretchButton::UpScrathBtn;
    const bool narrow = button == StretchButton::LeftScrathBtn || button == StretchButton::DownScrathBtn;
    AxisBounds &bounds = FixAtShown(left ? Axis::Left : Axis::Bottom);
    const double sign = narrow ? 1 : -1;
    bounds.min += sign * (bounds.max - bounds.min) / kNavigationDivisor;
    // The maximum is computed from the span already changed by the line above: with a divisor D,
    // narrowing 0 .. 10 gives min 10 / D, then max 10 - (10 - 10 / D) / D.
    bounds.max -= sign * (bounds.max - bounds.min) / kNavigationDivisor;
    ++revision_;
}

}  // namespace vilo
