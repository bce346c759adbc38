// Fonts through fontconfig (the list) and FreeType (one-bit rendering). See platform/fonts.h.
//
// The list: every family fontconfig knows, grouped from its patterns (regular and bold files, names,
// spacing, the languages it covers), then one entry per Windows character set the family covers, the
// Japanese one first. Families are ordered Japanese gothic fixed-pitch, Japanese gothic proportional,
// other Japanese, the rest; by name within each group, so the list is the same on every run.
//
// Rendering: FreeType outlines hinted for monochrome and rendered one bit per pixel, the cell height
// mapped onto ascent + descent so that a cell of h pixels holds the whole font height as a Windows font
// of height h does. Bold without a bold file is emboldened from the regular outline.
#include "platform/fonts.h"

#include "platform/internal.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct CharsetProbe {
  int charset;        // Windows character-set code
  const char* lang;   // fontconfig language that stands for it
};

// In the order a family's entries are listed: Japanese first.
constexpr std::array<CharsetProbe, 14> kCharsetProbes{{
    {128, "ja"},      // Shift-JIS
    {0, "en"},        // Western
    {238, "pl"},      // Central European
    {204, "ru"},      // Cyrillic
    {161, "el"},      // Greek
    {162, "tr"},      // Turkish
    {186, "lt"},      // Baltic
    {163, "vi"},      // Vietnamese
    {177, "he"},      // Hebrew
    {178, "ar"},      // Arabic
    {222, "th"},      // Thai
    {129, "ko"},      // Hangul
    {134, "zh-cn"},   // Simplified Chinese
    {136, "zh-tw"},   // Traditional Chinese
}};

struct FamilyRecord {
  std::string name;            // UTF-8, the first family name fontconfig gives
  std::string japanese_name;   // UTF-8, the family name in Japanese, or ""
  std::string regular_file, bold_file;
  int regular_index = 0, bold_index = 0;
  int regular_weight_distance = 1 << 30;
  int bold_weight_distance = 1 << 30;
  int spacing = FC_PROPORTIONAL;
  bool has_spacing = false;
  std::array<bool, kCharsetProbes.size()> charsets{};
};

struct FontSlot {
  FontListEntry entry;
  int family;   // index into families
};

struct FontState {
  std::vector<FamilyRecord> families;
  std::vector<FontSlot> fonts;
  FT_Library library = nullptr;
};
FontState fonts;

struct GlyphFont {
  bool open = false;
  FT_Face face = nullptr;
  bool embolden = false;
  int ascent = 0;          // pixels from the cell top to the baseline
  FT_Pos bold_strength = 0;
};
constexpr int kGlyphFontCapacity = 32;
std::array<GlyphFont, kGlyphFontCapacity> glyph_fonts;

bool contains_gothic(const std::string& name) {
  // "Gothic" or "Sans" in any case, or the Japanese word for gothic.
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower.find("gothic") != std::string::npos || lower.find("sans") != std::string::npos ||
         name.find("\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF") != std::string::npos;
}

bool fixed_spacing(int spacing) { return spacing == FC_MONO || spacing == FC_DUAL || spacing == FC_CHARCELL; }

int family_rank(const FamilyRecord& f) {
  bool japanese = f.charsets[0];
  if (!japanese) return 3;
  if (!contains_gothic(f.name) && !contains_gothic(f.japanese_name)) return 2;
  return fixed_spacing(f.spacing) ? 0 : 1;
}

// A Shift-JIS copy of a UTF-8 name that fits the face buffer, or "" when it does not convert.
void copy_face(const std::string& utf8, char* out) {
  out[0] = '\0';
  std::string sjis;
  if (utf8.empty() || !utf8_to_sjis_string(utf8.data(), utf8.size(), &sjis)) return;
  if (sjis.size() >= static_cast<size_t>(kFontFaceCapacity)) return;
  std::memcpy(out, sjis.data(), sjis.size());
  out[sjis.size()] = '\0';
}

void note_pattern(FamilyRecord& f, FcPattern* p) {
  FcChar8* file = nullptr;
  if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch || file == nullptr) return;
  int index = 0;
  FcPatternGetInteger(p, FC_INDEX, 0, &index);
  int weight = FC_WEIGHT_REGULAR;
  FcPatternGetInteger(p, FC_WEIGHT, 0, &weight);
  int slant = FC_SLANT_ROMAN;
  FcPatternGetInteger(p, FC_SLANT, 0, &slant);
  int penalty = slant != FC_SLANT_ROMAN ? 1000 : 0;   // upright faces before italic ones
  int regular_distance = std::abs(weight - FC_WEIGHT_REGULAR) + penalty;
  if (regular_distance < f.regular_weight_distance) {
    f.regular_weight_distance = regular_distance;
    f.regular_file = reinterpret_cast<const char*>(file);
    f.regular_index = index;
    int spacing = FC_PROPORTIONAL;
    f.has_spacing = FcPatternGetInteger(p, FC_SPACING, 0, &spacing) == FcResultMatch;
    f.spacing = f.has_spacing ? spacing : FC_PROPORTIONAL;
  }
  if (weight >= FC_WEIGHT_BOLD) {
    int bold_distance = std::abs(weight - FC_WEIGHT_BOLD) + penalty;
    if (bold_distance < f.bold_weight_distance) {
      f.bold_weight_distance = bold_distance;
      f.bold_file = reinterpret_cast<const char*>(file);
      f.bold_index = index;
    }
  }
  FcLangSet* langs = nullptr;
  if (FcPatternGetLangSet(p, FC_LANG, 0, &langs) == FcResultMatch && langs != nullptr) {
    for (size_t i = 0; i < kCharsetProbes.size(); ++i)
      if (FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>(kCharsetProbes[i].lang)) == FcLangEqual)
        f.charsets[i] = true;
  }
  if (f.japanese_name.empty()) {
    for (int n = 0;; ++n) {
      FcChar8* name = nullptr;
      FcChar8* lang = nullptr;
      if (FcPatternGetString(p, FC_FAMILY, n, &name) != FcResultMatch) break;
      if (FcPatternGetString(p, FC_FAMILYLANG, n, &lang) == FcResultMatch && lang != nullptr &&
          std::strcmp(reinterpret_cast<const char*>(lang), "ja") == 0) {
        f.japanese_name = reinterpret_cast<const char*>(name);
        break;
      }
    }
  }
}

bool ensure_library() {
  if (fonts.library != nullptr) return true;
  if (FT_Init_FreeType(&fonts.library) != 0) {
    fonts.library = nullptr;
    std::fprintf(stderr, "fonts: FreeType could not start\n");
    return false;
  }
  return true;
}

}  // namespace

int build_platform_font_list() {
  fonts.families.clear();
  fonts.fonts.clear();
  if (!FcInit()) {
    std::fprintf(stderr, "fonts: fontconfig could not start\n");
    return -1;
  }
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT,
                                          FC_SPACING, FC_LANG, FC_OUTLINE, nullptr);
  FcFontSet* set = (pattern && objects) ? FcFontList(nullptr, pattern, objects) : nullptr;
  if (objects) FcObjectSetDestroy(objects);
  if (pattern) FcPatternDestroy(pattern);
  if (set == nullptr) {
    FcFini();
    return 0;
  }

  for (int i = 0; i < set->nfont; ++i) {
    FcPattern* p = set->fonts[i];
    FcBool outline = FcTrue;
    // Bitmap-only fonts cannot be drawn at every height.
    if (FcPatternGetBool(p, FC_OUTLINE, 0, &outline) == FcResultMatch && !outline) continue;
    FcChar8* family = nullptr;
    if (FcPatternGetString(p, FC_FAMILY, 0, &family) != FcResultMatch || family == nullptr) continue;
    std::string name(reinterpret_cast<const char*>(family));
    auto it = std::find_if(fonts.families.begin(), fonts.families.end(),
                           [&](const FamilyRecord& f) { return f.name == name; });
    if (it == fonts.families.end()) {
      fonts.families.push_back(FamilyRecord{});
      fonts.families.back().name = name;
      it = fonts.families.end() - 1;
    }
    note_pattern(*it, p);
  }
  FcFontSetDestroy(set);
  // Everything needed is copied out: let fontconfig drop its configuration and caches.
  FcFini();

  std::stable_sort(fonts.families.begin(), fonts.families.end(), [](const FamilyRecord& a, const FamilyRecord& b) {
    int ra = family_rank(a), rb = family_rank(b);
    if (ra != rb) return ra < rb;
    return a.name < b.name;
  });

  for (size_t fi = 0; fi < fonts.families.size(); ++fi) {
    const FamilyRecord& f = fonts.families[fi];
    if (f.regular_file.empty()) continue;
    bool any = std::any_of(f.charsets.begin(), f.charsets.end(), [](bool b) { return b; });
    for (size_t ci = 0; ci < kCharsetProbes.size(); ++ci) {
      // A family that covers none of the probed languages (symbols) is listed once, as Western.
      if (!(f.charsets[ci] || (!any && ci == 1))) continue;
      FontSlot slot{};
      slot.family = static_cast<int>(fi);
      const std::string& shown = f.japanese_name.empty() ? f.name : f.japanese_name;
      copy_face(shown, slot.entry.face);
      if (slot.entry.face[0] == '\0') copy_face(f.name, slot.entry.face);
      if (slot.entry.face[0] == '\0') continue;   // a name with no Shift-JIS form cannot be chosen
      if (!f.japanese_name.empty() && f.japanese_name != f.name) copy_face(f.name, slot.entry.alternate_face);
      slot.entry.charset = kCharsetProbes[ci].charset;
      slot.entry.non_japanese = kCharsetProbes[ci].charset == kCharsetShiftJis ? 0 : 1;
      slot.entry.pitch = fixed_spacing(f.spacing) ? 0 : 1;
      fonts.fonts.push_back(slot);
    }
  }
  return static_cast<int>(fonts.fonts.size());
}

int platform_font_count() { return static_cast<int>(fonts.fonts.size()); }

const FontListEntry* platform_font(int index) {
  if (index < 0 || index >= platform_font_count()) return nullptr;
  return &fonts.fonts[static_cast<size_t>(index)].entry;
}

const char* platform_font_file(int index, int weight, int* face_index, bool* synthetic_bold) {
  if (index < 0 || index >= platform_font_count()) return nullptr;
  const FamilyRecord& f = fonts.families[static_cast<size_t>(fonts.fonts[static_cast<size_t>(index)].family)];
  bool bold = weight >= 600;
  bool use_bold_file = bold && !f.bold_file.empty();
  if (face_index) *face_index = use_bold_file ? f.bold_index : f.regular_index;
  if (synthetic_bold) *synthetic_bold = bold && !use_bold_file;
  return use_bold_file ? f.bold_file.c_str() : f.regular_file.c_str();
}

void release_platform_fonts() {
  for (int h = 1; h <= kGlyphFontCapacity; ++h) close_glyph_font(h);
  fonts.families.clear();
  fonts.fonts.clear();
  if (fonts.library != nullptr) FT_Done_FreeType(fonts.library);
  fonts.library = nullptr;
}

int open_glyph_font(int font_index, int pixel_height, int weight) {
  if (pixel_height <= 0 || !ensure_library()) return -1;
  int face_index = 0;
  bool synthetic = false;
  const char* file = platform_font_file(font_index, weight, &face_index, &synthetic);
  if (file == nullptr) return -1;
  int handle = 0;
  for (int i = 0; i < kGlyphFontCapacity; ++i)
    if (!glyph_fonts[static_cast<size_t>(i)].open) { handle = i + 1; break; }
  if (handle == 0) return -1;
  FT_Face face = nullptr;
  if (FT_New_Face(fonts.library, file, face_index, &face) != 0) return -1;
  if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
    FT_Done_Face(face);
    return -1;
  }
  // The cell height is ascent + descent: the OS/2 Windows metrics where present, the face's otherwise.
  long ascent_units = face->ascender, descent_units = -face->descender;
  if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
      os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
    ascent_units = os2->usWinAscent;
    descent_units = os2->usWinDescent;
  }
  long cell_units = ascent_units + descent_units;
  if (cell_units <= 0) cell_units = face->units_per_EM;
  double em_pixels = static_cast<double>(pixel_height) * face->units_per_EM / static_cast<double>(cell_units);
  FT_F26Dot6 em26 = static_cast<FT_F26Dot6>(std::lround(em_pixels * 64.0));
  if (em26 < 64) em26 = 64;
  if (FT_Set_Char_Size(face, 0, em26, 72, 72) != 0) {
    FT_Done_Face(face);
    return -1;
  }
  GlyphFont& g = glyph_fonts[static_cast<size_t>(handle - 1)];
  g.open = true;
  g.face = face;
  g.embolden = synthetic;
  g.ascent = static_cast<int>(std::lround(static_cast<double>(pixel_height) * ascent_units / cell_units));
  // About what a Windows synthetic bold adds: a twenty-fourth of the em, at least one pixel overall.
  g.bold_strength = std::max<FT_Pos>(64, em26 / 24);
  return handle;
}

void close_glyph_font(int handle) {
  if (handle < 1 || handle > kGlyphFontCapacity) return;
  GlyphFont& g = glyph_fonts[static_cast<size_t>(handle - 1)];
  if (!g.open) return;
  FT_Done_Face(g.face);
  g = GlyphFont{};
}

int render_glyph_bits(int handle, uint32_t codepoint, uint8_t* bits, int canvas_size, int stride) {
  if (handle < 1 || handle > kGlyphFontCapacity) return -1;
  GlyphFont& g = glyph_fonts[static_cast<size_t>(handle - 1)];
  if (!g.open) return -1;
  if (codepoint == 0 || bits == nullptr || canvas_size <= 0) return 0;
  FT_UInt glyph = FT_Get_Char_Index(g.face, codepoint);
  if (glyph == 0) return 0;
  if (FT_Load_Glyph(g.face, glyph, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) != 0) return 0;
  FT_GlyphSlot slot = g.face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return 0;
  if (g.embolden) FT_Outline_EmboldenXY(&slot->outline, g.bold_strength, 0);
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return 0;
  const FT_Bitmap& bm = slot->bitmap;
  if (bm.pixel_mode != FT_PIXEL_MODE_MONO) return 0;
  int left = slot->bitmap_left;
  int top = g.ascent - slot->bitmap_top;
  for (unsigned r = 0; r < bm.rows; ++r) {
    int y = top + static_cast<int>(r);
    if (y < 0 || y >= canvas_size) continue;
    const unsigned char* src = bm.buffer + static_cast<ptrdiff_t>(r) * bm.pitch;
    uint8_t* dst = bits + static_cast<ptrdiff_t>(y) * stride;
    for (unsigned c = 0; c < bm.width; ++c) {
      if (!(src[c >> 3] & (0x80u >> (c & 7)))) continue;
      int x = left + static_cast<int>(c);
      if (x < 0 || x >= canvas_size) continue;
      dst[x >> 3] = static_cast<uint8_t>(dst[x >> 3] & ~(0x80u >> (x & 7)));
    }
  }
  return 0;
}
