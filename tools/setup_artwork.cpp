// Draws the setup window's two pictures, committed under src/setup/art/ and embedded in the
// installer: the wordmark header (648 x 114) and the emblem (252 x 252), both on transparency,
// three pixels to the window's DIP. Run it again after changing a picture:
//
//   bw_setup_artwork <header.png> <emblem.png>

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdio>

namespace {

constexpr double PI = 3.14159265358979323846;

void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, PI / 2, PI);
  cairo_arc(cr, x + r, y + r, r, PI, 3 * PI / 2);
  cairo_close_path(cr);
}

// The name in wide, bold capitals with a cool glow, over a fine beam with a bright middle.
bool draw_header(const char* path) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 648, 114);
  cairo_t* cr = cairo_create(surface);

  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("sans-serif Bold");
  pango_font_description_set_absolute_size(font, 58 * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  PangoAttrList* attrs = pango_attr_list_new();
  pango_attr_list_insert(attrs, pango_attr_letter_spacing_new(9 * PANGO_SCALE));
  pango_layout_set_attributes(layout, attrs);
  pango_layout_set_text(layout, "BRINDLEWICK", -1);
  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(layout, &ink, &logical);
  // Wider than the picture: squeeze the whole word to fit with a margin.
  const double scale = std::fmin(1.0, 600.0 / ink.width);
  const double x = (648 - ink.width * scale) / 2 - ink.x * scale;
  const double y = 14 - ink.y * scale + (66 - ink.height * scale) / 2;

  // Glow: the word drawn blurred by stacking soft offsets.
  for (int i = 8; i >= 1; --i) {
    for (int k = 0; k < 8; ++k) {
      const double a = k * PI / 4;
      cairo_save(cr);
      cairo_translate(cr, x + std::cos(a) * i * 0.9, y + std::sin(a) * i * 0.9);
      cairo_scale(cr, scale, scale);
      cairo_set_source_rgba(cr, 125 / 255.0, 211 / 255.0, 252 / 255.0, 0.018);
      pango_cairo_show_layout(cr, layout);
      cairo_restore(cr);
    }
  }
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, scale, scale);
  pango_cairo_layout_path(cr, layout);
  cairo_restore(cr);
  cairo_pattern_t* fill = cairo_pattern_create_linear(0, 14, 0, 80);
  cairo_pattern_add_color_stop_rgba(fill, 0, 1, 1, 1, 1);
  cairo_pattern_add_color_stop_rgba(fill, 0.55, 230 / 255.0, 246 / 255.0, 1, 1);
  cairo_pattern_add_color_stop_rgba(fill, 1, 125 / 255.0, 211 / 255.0, 252 / 255.0, 1);
  cairo_set_source(cr, fill);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(fill);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.35);
  cairo_set_line_width(cr, 0.8);
  cairo_stroke(cr);

  // The beam under the word: rose and mint rails around a white core, fading at both ends.
  const double rails[][4] = {
      {97, 1, 84 / 255.0, 118 / 255.0}, {103, 90 / 255.0, 1, 186 / 255.0}, {100, 1, 1, 1}};
  for (const auto& rail : rails) {
    cairo_pattern_t* beam = cairo_pattern_create_linear(40, 0, 608, 0);
    cairo_pattern_add_color_stop_rgba(beam, 0, rail[1], rail[2], rail[3], 0);
    cairo_pattern_add_color_stop_rgba(beam, 0.5, rail[1], rail[2], rail[3],
                                      rail[0] == 100 ? 0.95 : 0.6);
    cairo_pattern_add_color_stop_rgba(beam, 1, rail[1], rail[2], rail[3], 0);
    cairo_set_source(cr, beam);
    cairo_set_line_width(cr, rail[0] == 100 ? 2.4 : 1.5);
    cairo_move_to(cr, 40, rail[0]);
    cairo_line_to(cr, 608, rail[0]);
    cairo_stroke(cr);
    cairo_pattern_destroy(beam);
  }
  // A small flare where the beam is brightest.
  cairo_pattern_t* flare = cairo_pattern_create_radial(324, 100, 0, 324, 100, 16);
  cairo_pattern_add_color_stop_rgba(flare, 0, 1, 1, 1, 0.9);
  cairo_pattern_add_color_stop_rgba(flare, 1, 187 / 255.0, 230 / 255.0, 1, 0);
  cairo_set_source(cr, flare);
  cairo_arc(cr, 324, 100, 16, 0, 2 * PI);
  cairo_fill(cr);
  cairo_pattern_destroy(flare);

  pango_attr_list_unref(attrs);
  pango_font_description_free(font);
  g_object_unref(layout);
  cairo_destroy(cr);
  const bool ok = cairo_surface_write_to_png(surface, path) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

// A window on a dark tile, its lower half coming apart into glowing sparks that curl upwards:
// what the program does to a closing window.
bool draw_emblem(const char* path) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 252, 252);
  cairo_t* cr = cairo_create(surface);

  rounded_rect(cr, 6, 6, 240, 240, 54);
  cairo_pattern_t* tile = cairo_pattern_create_linear(6, 6, 246, 246);
  cairo_pattern_add_color_stop_rgb(tile, 0, 24 / 255.0, 40 / 255.0, 62 / 255.0);
  cairo_pattern_add_color_stop_rgb(tile, 1, 7 / 255.0, 12 / 255.0, 20 / 255.0);
  cairo_set_source(cr, tile);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(tile);
  cairo_set_source_rgba(cr, 187 / 255.0, 230 / 255.0, 1, 0.45);
  cairo_set_line_width(cr, 3);
  cairo_stroke(cr);

  // Inner glow.
  cairo_pattern_t* glow = cairo_pattern_create_radial(126, 120, 10, 126, 120, 120);
  cairo_pattern_add_color_stop_rgba(glow, 0, 125 / 255.0, 211 / 255.0, 252 / 255.0, 0.35);
  cairo_pattern_add_color_stop_rgba(glow, 1, 125 / 255.0, 211 / 255.0, 252 / 255.0, 0);
  rounded_rect(cr, 6, 6, 240, 240, 54);
  cairo_set_source(cr, glow);
  cairo_fill(cr);
  cairo_pattern_destroy(glow);

  // The window: frame, title bar with three lamps, clipped so its lower part is gone.
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, 252, 138);
  cairo_clip(cr);
  rounded_rect(cr, 56, 58, 140, 112, 12);
  cairo_set_source_rgba(cr, 230 / 255.0, 246 / 255.0, 1, 0.12);
  cairo_fill_preserve(cr);
  cairo_set_source_rgba(cr, 230 / 255.0, 246 / 255.0, 1, 0.95);
  cairo_set_line_width(cr, 6);
  cairo_stroke(cr);
  cairo_move_to(cr, 56, 84);
  cairo_line_to(cr, 196, 84);
  cairo_set_line_width(cr, 4);
  cairo_stroke(cr);
  const double lamps[][3] = {{1, 84 / 255.0, 104 / 255.0},
                             {250 / 255.0, 204 / 255.0, 21 / 255.0},
                             {74 / 255.0, 222 / 255.0, 128 / 255.0}};
  for (int i = 0; i < 3; ++i) {
    cairo_arc(cr, 74 + 14 * i, 71, 4.5, 0, 2 * PI);
    cairo_set_source_rgb(cr, lamps[i][0], lamps[i][1], lamps[i][2]);
    cairo_fill(cr);
  }
  cairo_restore(cr);

  // The lower part comes apart: rows of squares under the cut, drifting apart, shrinking and
  // cooling from cyan to rose the further they fall away.
  for (int row = 0; row < 5; ++row) {
    const double u = row / 4.0;
    const int count = 9 - row;
    for (int i = 0; i < count; ++i) {
      const double spread = 1 + 0.22 * u;
      const double cx =
          126 + (i - (count - 1) / 2.0) * 17 * spread + ((i * 7 + row * 3) % 5 - 2) * 1.6;
      const double cy = 146 + row * 15 + ((i * 5 + row) % 3 - 1) * 2.5;
      const double size = 11 - 1.7 * row;
      cairo_save(cr);
      cairo_translate(cr, cx, cy);
      cairo_rotate(cr, (i % 2 ? 1 : -1) * u * 0.6);
      rounded_rect(cr, -size / 2, -size / 2, size, size, 1.5);
      cairo_set_source_rgba(cr, (125 + 130 * u) / 255.0, (211 - 127 * u) / 255.0,
                            (252 - 134 * u) / 255.0, 0.95 - 0.5 * u);
      cairo_fill(cr);
      cairo_restore(cr);
    }
  }
  // Small star points.
  const double stars[][3] = {{206, 168, 5}, {48, 186, 4}, {178, 214, 3}, {212, 120, 3.5}};
  for (const auto& s : stars) {
    cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
    cairo_move_to(cr, s[0], s[1] - 2.6 * s[2]);
    cairo_curve_to(cr, s[0], s[1], s[0], s[1], s[0] + 2.6 * s[2], s[1]);
    cairo_curve_to(cr, s[0], s[1], s[0], s[1], s[0], s[1] + 2.6 * s[2]);
    cairo_curve_to(cr, s[0], s[1], s[0], s[1], s[0] - 2.6 * s[2], s[1]);
    cairo_curve_to(cr, s[0], s[1], s[0], s[1], s[0], s[1] - 2.6 * s[2]);
    cairo_fill(cr);
  }

  cairo_destroy(cr);
  const bool ok = cairo_surface_write_to_png(surface, path) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bw_setup_artwork <header.png> <emblem.png>\n");
    return 2;
  }
  if (!draw_header(argv[1]) || !draw_emblem(argv[2])) {
    std::fprintf(stderr, "bw_setup_artwork: a picture could not be written\n");
    return 1;
  }
  return 0;
}
