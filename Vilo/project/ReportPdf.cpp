// SPDX-License-Identifier: GPL-3.0-or-later
// The report as PDF, drawn with Pango on a cairo PDF surface: A4 portrait, DejaVu Sans found
// through fontconfig (Cyrillic included), text wrapped within its column and pages added as
// the text needs them. Texts go to Pango as plain text, never as markup.
#include <cairo-pdf.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <memory>
#include <string>

#include "project/Report.h"

namespace vilo {
namespace {

constexpr double kPageWidth = 595.28;  // A4 in points
constexpr double kPageHeight = 841.89;
constexpr double kMargin = 42;
constexpr double kContentWidth = kPageWidth - 2 * kMargin;
constexpr double kCellPadding = 3;
// The columns of the settings table: the setting, as found, as left, the mark.
constexpr double kLabelWidth = 190;
constexpr double kValueWidth = 115;
constexpr double kMarkWidth = kContentWidth - kLabelWidth - 2 * kValueWidth;

constexpr const char *kFont = "DejaVu Sans 8.5";
constexpr const char *kBoldFont = "DejaVu Sans Bold 8.5";
constexpr const char *kTitleFont = "DejaVu Sans Bold 14";
constexpr const char *kHeadingFont = "DejaVu Sans Bold 11";

struct SurfaceFree {
    void operator()(cairo_surface_t *surface) const { cairo_surface_destroy(surface); }
};
struct CairoFree {
    void operator()(cairo_t *cr) const { cairo_destroy(cr); }
};
struct LayoutFree {
    void operator()(PangoLayout *layout) const { g_object_unref(layout); }
};
struct FontFree {
    void operator()(PangoFontDescription *font) const { pango_font_description_free(font); }
};
struct ObjectFree {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using Layout = std::unique_ptr<PangoLayout, LayoutFree>;

class PdfPages {
public:
    // A font map of the document's own rather than Pango's default one, which would keep the
    // fonts and patterns it found for the rest of the program: this one goes with the document.
    explicit PdfPages(const std::string &path)
        : surface_(cairo_pdf_surface_create(path.c_str(), kPageWidth, kPageHeight)), cr_(cairo_create(surface_.get())),
          fonts_(pango_cairo_font_map_new()), context_(pango_font_map_create_context(static_cast<PangoFontMap *>(fonts_.get()))) {
        pango_cairo_update_context(cr_.get(), Context());
    }

    bool Ok() const { return cairo_surface_status(surface_.get()) == CAIRO_STATUS_SUCCESS && cairo_status(cr_.get()) == CAIRO_STATUS_SUCCESS; }

    // Ends the document; false when it could not be written whole.
    bool Finish() {
        cairo_show_page(cr_.get());
        cairo_surface_finish(surface_.get());
        return Ok();
    }

    // A layout of the text in the font, wrapped at the width.
    Layout Text(const std::string &text, const char *font, double width) {
        Layout layout(pango_layout_new(Context()));
        const std::unique_ptr<PangoFontDescription, FontFree> description(pango_font_description_from_string(font));
        pango_layout_set_font_description(layout.get(), description.get());
        pango_layout_set_width(layout.get(), static_cast<int>(width * PANGO_SCALE));
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
        pango_layout_set_text(layout.get(), text.c_str(), -1);
        return layout;
    }

    static double Height(const Layout &layout) {
        int width = 0, height = 0;
        pango_layout_get_size(layout.get(), &width, &height);
        return static_cast<double>(height) / PANGO_SCALE;
    }

    // A new page when the height does not fit below the current line.
    void Room(double height) {
        if (y_ + height <= kPageHeight - kMargin || y_ == kMargin) return;
        cairo_show_page(cr_.get());
        y_ = kMargin;
    }

    // The text as a paragraph across the page, line by line, so that a long one goes on over
    // the next page; then a gap.
    void Paragraph(const std::string &text, const char *font, double gapAfter = 6) {
        const Layout layout = Text(text, font, kContentWidth);
        for (int i = 0; i < pango_layout_get_line_count(layout.get()); ++i) {
            PangoLayoutLine *line = pango_layout_get_line_readonly(layout.get(), i);
            PangoRectangle logical{};
            pango_layout_line_get_extents(line, nullptr, &logical);
            const double height = static_cast<double>(logical.height) / PANGO_SCALE;
            Room(height);
            cairo_set_source_rgb(cr_.get(), 0, 0, 0);
            cairo_move_to(cr_.get(), kMargin, y_ - static_cast<double>(logical.y) / PANGO_SCALE);
            pango_cairo_show_layout_line(cr_.get(), line);
            y_ += height;
        }
        y_ += gapAfter;
    }

    // One row of cells, each wrapped in its column, with borders; shaded when marked.
    void Row(const std::vector<std::pair<std::string, double>> &cells, bool bold, bool shaded) {
        std::vector<Layout> layouts;
        double height = 0;
        for (const auto &[text, width] : cells) {
            layouts.push_back(Text(text, bold ? kBoldFont : kFont, width - 2 * kCellPadding));
            height = std::max(height, Height(layouts.back()));
        }
        height += 2 * kCellPadding;
        Room(height);
        double x = kMargin;
        cairo_t *cr = cr_.get();
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const double width = cells[i].second;
            if (shaded) {
                cairo_set_source_rgb(cr, 1.0, 0.88, 0.54);
                cairo_rectangle(cr, x, y_, width, height);
                cairo_fill(cr);
            }
            cairo_set_source_rgb(cr, 0.45, 0.45, 0.45);
            cairo_set_line_width(cr, 0.5);
            cairo_rectangle(cr, x, y_, width, height);
            cairo_stroke(cr);
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_move_to(cr, x + kCellPadding, y_ + kCellPadding);
            pango_cairo_show_layout(cr, layouts[i].get());
            x += width;
        }
        y_ += height;
    }

    void Gap(double height) { y_ += height; }

private:
    PangoContext *Context() const { return static_cast<PangoContext *>(context_.get()); }

    std::unique_ptr<cairo_surface_t, SurfaceFree> surface_;
    std::unique_ptr<cairo_t, CairoFree> cr_;
    std::unique_ptr<void, ObjectFree> fonts_;    // PangoFontMap
    std::unique_ptr<void, ObjectFree> context_;  // PangoContext; declared after the map, freed before it
    double y_ = kMargin;
};

}  // namespace

bool WriteReportPdf(const ReportContent &report, const std::string &path, std::string &problem) {
    PdfPages pdf(path);
    if (!pdf.Ok()) {
        problem = "Не удалось записать файл " + path + ".";
        return false;
    }
    pdf.Paragraph("Протокол наладки преобразователя ВИЛО-10", kTitleFont, 4);
    pdf.Paragraph("Дата: " + report.madeAt, kFont, 10);

    pdf.Paragraph("Прибор", kHeadingFont, 4);
    for (const auto &[label, value] : report.identity)
        pdf.Row({{label, kLabelWidth}, {value, 2 * kValueWidth}}, false, false);
    pdf.Gap(12);

    pdf.Paragraph("Настройки", kHeadingFont, 4);
    pdf.Row({{"Параметр", kLabelWidth}, {report.foundHeading, kValueWidth}, {report.leftHeading, kValueWidth},
             {"Изменено", kMarkWidth}},
            true, false);
    for (const SettingRow &row : report.rows)
        pdf.Row({{row.label, kLabelWidth}, {row.found, kValueWidth}, {row.left, kValueWidth},
                 {row.differs ? "≠" : "", kMarkWidth}},
                row.differs, row.differs);
    pdf.Gap(8);
    pdf.Paragraph(report.verdict, kFont, 12);

    pdf.Paragraph("Наладчик", kHeadingFont, 4);
    pdf.Paragraph(report.engineer, kFont, 10);
    pdf.Paragraph("Замечания", kHeadingFont, 4);
    pdf.Paragraph(report.remarks, kFont, 16);
    pdf.Paragraph("Подпись: ____________________", kFont, 0);

    if (!pdf.Finish()) {
        problem = "Не удалось записать файл " + path + ".";
        return false;
    }
    return true;
}

}  // namespace vilo
