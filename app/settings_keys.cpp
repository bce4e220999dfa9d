/*
 * Looks up setting keys in kSettingKeys, describes them, and checks and applies values given as
 * KEY=VALUE text. ParseSettingAssignment finds the key, and ValidateSettingValue then checks the
 * value against the key's kind. Text keys are checked on length and a few key-specific formats;
 * number keys are checked on their digits and on either an allowed list or a range. Only an
 * assignment with no error carries a key. AssignConversionSetting then writes that value into
 * ConversionSettings through the key's member pointer, text or int.
 */
#include "app/settings_keys.h"

#include <charconv>

#include "app/ini_document.h"
#include "app/text_encoding.h"
#include "platform/paths.h"

namespace app {

const SettingKey* FindSettingKey(std::string_view name) {
  // Linear search through the table by NamesEqual; the pointer points into the static table, so it
  // stays valid for the whole run. Null for an unknown name.
  for (const SettingKey& k : kSettingKeys)
    if (NamesEqual(k.name, name)) return &k;
  return nullptr;
}

namespace {

// Pairs a key name with the description that SettingMeaning returns for it.
struct Meaning {
  std::string_view key;
  std::string_view text;
};

// One entry per key of kSettingKeys (a test holds the two together).
constexpr Meaning kMeanings[] = {
    {"outMode", "output mode: 0 merge into one PDF, 1 one PDF per image, 2 one PDF per folder"},
    {"outPath0", "the PDF file of merge mode"},
    {"outPath1", "output folder of the one-PDF-per-image mode"},
    {"outPath2", "output folder of the one-PDF-per-folder mode"},
    {"input", "folder the monitor watches"},
    {"doutput", "output path the monitor page showed last (not used by a run)"},
    {"subdir", "include sub-folders (monitor and Add Folder)"},
    {"del_success", "the monitor deletes each source file it converted"},
    {"keepsub", "monitor, per-image mode: mirror source sub-folders under the output folder"},
    {"winstart", "start the program at log-in"},
    {"autorun", "start monitoring when the monitor page is first shown"},
    {"runsec", "the monitor scans again at an interval instead of once"},
    {"second", "monitoring interval in seconds (at most 3 digits)"},
    {"after", "after a run: 0 nothing, 1 shut down, 2 stand by, 3 restart, 4 log off, "
              "5 exit the program, 6 open the output"},
    {"exists", "existing output file: 0 ask, 1 overwrite, 2 new numbered file, 3 append"},
    {"priority", "run priority: 0 idle, 1 below normal, 2 normal, 3 above normal, 4 high"},
    {"log", "append each run's log to the day's log file"},
    {"logpath", "folder of the log files"},
    {"jobs", "worker threads (0 = all cores)"},
    {"openDir", "folder the Add Folder dialog opens at"},
    {"OpenFile", "folder the Add Files dialog opens at"},
    {"colorTif", "compression of colour images: 0 none, 1 LZW, 2 Zip, 3 PackBits, 4 JPEG"},
    {"grayTif", "compression of greyscale images: as colorTif"},
    {"bwTif", "compression of black-and-white images: 0 none, 1 LZW, 2 Zip, 3 CCITT G3, "
              "4 CCITT G4"},
    {"bSkew", "straighten skewed black-and-white scans"},
    {"ocr", "lay the words of each page image over it as invisible text (OCR)"},
    {"ocrLang", "OCR languages, several joined by + (eng+deu)"},
    {"quality", "JPEG quality in percent; 0 copies JPEG files unchanged"},
    {"lossless", "embed images that are not JPEG files without loss instead of as JPEG"},
    {"autoRotate", "draw JPEG photos upright by the orientation the camera recorded"},
    {"ocr", "lay the words recognised in each image over it as invisible, searchable text"},
    {"ocrLang", "languages to recognise, joined by + (eng+deu); installed ones only"},
    {"title", "document title (the %Title% macro)"},
    {"author", "document author (%Author%)"},
    {"subject", "document subject (%Subject%)"},
    {"keywords", "document keywords (%Keywordes%)"},
    {"creator", "creating application"},
    {"producer", "producer text; empty: the program's own"},
    {"security", "encrypt the output with the passwords"},
    {"user", "password to open the document"},
    {"owner", "password that lifts the permission limits"},
    {"level", "encryption: 0 40-bit RC4, 1 128-bit RC4"},
    {"print", "encrypted documents allow printing"},
    {"copy", "encrypted documents allow copying the content"},
    {"modify", "encrypted documents allow changes"},
    {"document", "the viewer opens with: 0 the page only, 1 the bookmarks, 2 the thumbnails"},
    {"zoom", "viewer zoom: 0 fit width, 1 fit page"},
    {"resize", "the viewer sizes its window to the first page"},
    {"center", "the viewer centres its window on the screen"},
    {"fullscreen", "the viewer opens in full-screen mode"},
    {"hideMenu", "the viewer hides its menu bar"},
    {"hideTool", "the viewer hides its tool bars"},
    {"hideControl", "the viewer hides its window controls"},
    {"bookmark", "add bookmarks"},
    {"bookmarksel", "bookmark titles: 0 page number, 1 file name without type, 2 file name, "
                    "3 full path"},
    {"unitforfile", "one bookmark per input file instead of one per page"},
    {"header", "draw the header text"},
    {"hpos", "header alignment: 0 left, 1 centre, 2 right"},
    {"hcolor", "header colour, 0xBBGGRR as a decimal number"},
    {"hWatermark", "header text; may hold macros such as %Title% or %LocalDate(YY-MM-DD)%"},
    {"footer", "draw the footer text"},
    {"fpos", "footer alignment: 0 left, 1 centre, 2 right"},
    {"fcolor", "footer colour, 0xBBGGRR as a decimal number"},
    {"fWatermark", "footer text; may hold macros"},
    {"text", "draw the text watermark"},
    {"tpos", "text watermark position: 0 top left, 1 top centre, 2 top right, 3 centre left, "
             "4 centre, 5 centre right, 6 bottom left, 7 bottom centre, 8 bottom right"},
    {"tcolor", "text watermark colour, 0xBBGGRR as a decimal number"},
    {"tsize", "text watermark size in points"},
    {"tWatermark", "text watermark (no macros)"},
    {"image", "stamp the image watermark"},
    {"imgpos", "image watermark position, as tpos"},
    {"imgWidth", "image watermark width on the page in points"},
    {"imgHeight", "image watermark height on the page in points"},
    {"imgWatermark", "image watermark file"},
    {"font", "font of the header, footer and text watermark"},
    {"imgFit", "0 fit images keeping their proportions, 1 stretch them over the cell"},
    {"pageRotate", "page angle: 0 none, 1 90, 2 180, 3 270 degrees"},
    {"xdpi", "horizontal resolution of image-size pages: 0 as recorded, or 72 to 1200"},
    {"ydpi", "vertical resolution of image-size pages: 0 as recorded, or 72 to 1200"},
    {"layout", "images per page: 1, 2, 4, 6, 9 or 16"},
    {"order", "cell order: 0 across, 1 down"},
    {"repeat", "fill every cell of a page with the same image"},
    {"border", "draw the margin frame and the cell grid"},
    {"mTop", "top margin in points"},
    {"mLeft", "left margin in points"},
    {"mRight", "right margin in points"},
    {"mBottom", "bottom margin in points"},
    {"pageSize", "page size: 0 image size, 1 A3, 2 A4, 3 A5, 4 B5, 5 Letter, 6 Legal, "
                 "7 custom (page_W x page_H)"},
    {"page_W", "custom page width in points (pageSize 7)"},
    {"page_H", "custom page height in points (pageSize 7)"},
};

} // namespace

std::string_view SettingMeaning(const SettingKey& key) {
  // Matched by exact comparison with key.name; the first entry with that name wins, and a key with
  // no entry gets an empty view.
  for (const Meaning& m : kMeanings)
    if (m.key == key.name) return m.text;
  return {};
}

std::string TextDefaultOf(const SettingKey& key) {
  // A key whose default is the home folder gets that folder with a trailing slash; any other key
  // gets its fixed text default.
  if (key.textDefaultKind == TextDefault::kHomeDir) return platform::HomeDir() + "/";
  return std::string(key.textDefault);
}

namespace {

size_t CountChars(std::string_view s) {
  size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

} // namespace

std::optional<std::string> ValidateSettingValue(const SettingKey& key, std::string_view value) {
  std::string name(key.name);
  if (key.isText()) {
    // Any line break or NUL byte is refused, whatever the key.
    for (char c : value)
      if (c == '\n' || c == '\r' || c == '\0') return name + ": the text must be on one line";
    // For text keys maxValue is the character limit, counted in characters rather than bytes.
    if (CountChars(value) > static_cast<size_t>(key.maxValue))
      return name + ": at most " + std::to_string(key.maxValue) + " characters";
    // The interval is stored as text but must be one to three digits: "120" passes, while "1200",
    // "" and "1.5" do not.
    if (key.name == "second") {
      if (value.empty() || value.size() > 3 ||
          value.find_first_not_of("0123456789") != std::string_view::npos)
        return name + ": a number of seconds with at most 3 digits";
    }
    if (key.name == "ocrLang") {
      // Language data file names, e.g. eng, deu, chi_sim, joined by '+'.
      bool ok = !value.empty() && value.front() != '+' && value.back() != '+' &&
                value.find("++") == std::string_view::npos &&
                value.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                                        "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-+") ==
                    std::string_view::npos;
      if (!ok) return name + ": language names joined by '+', e.g. eng or eng+deu";
    }
    return std::nullopt;
  }
  int v = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
  // The digits-only check refuses signs, so "-1" and "+5" fail here even when minValue is
  // negative; a number too big for an int fails in from_chars as out of range.
  bool digitsOnly =
      !value.empty() && value.find_first_not_of("0123456789") == std::string_view::npos;
  if (!digitsOnly || ec != std::errc() || end != value.data() + value.size())
    return name + ": expected a whole number, got \"" + std::string(value) + "\"";
  // An allowed list replaces the range check. A value in the list passes even if it lies outside
  // minValue..maxValue, and any other value gets a message naming the allowed ones, such as "must
  // be one of 0, 1, 2".
  if (key.allowed) {
    for (size_t i = 0; i < key.allowedCount; ++i)
      if (key.allowed[i] == v) return std::nullopt;
    std::string list;
    for (size_t i = 0; i < key.allowedCount; ++i)
      list += (i ? ", " : "") + std::to_string(key.allowed[i]);
    return name + ": must be one of " + list;
  }
  // The range includes both ends.
  if (v < key.minValue || v > key.maxValue)
    return name + ": must be between " + std::to_string(key.minValue) + " and " +
           std::to_string(key.maxValue);
  return std::nullopt;
}

SettingAssignment ParseSettingAssignment(std::string_view text) {
  SettingAssignment a;
  // The split is at the first '=', so a value may itself hold '=': "title=a=b" gives the value
  // "a=b". Text with no '=' or with an empty name is refused.
  size_t eq = text.find('=');
  if (eq == std::string_view::npos || eq == 0) {
    a.error = "expected KEY=VALUE, got \"" + std::string(text) + "\"";
    return a;
  }
  std::string_view name = text.substr(0, eq);
  const SettingKey* key = FindSettingKey(name);
  if (!key) {
    a.error = "unknown setting \"" + std::string(name) + "\"";
    return a;
  }
  // The value is kept in the result even when validation fails; only a valid assignment gets its
  // key.
  a.value = std::string(text.substr(eq + 1));
  if (auto error = ValidateSettingValue(*key, a.value)) {
    a.error = *error;
    return a;
  }
  a.key = key;
  return a;
}

bool AssignConversionSetting(ConversionSettings& s, const SettingKey& key, std::string_view value) {
  // A key with a text field takes the value as it is; otherwise its int field takes the parsed
  // number.
  if (key.textField) {
    s.*key.textField = std::string(value);
    return true;
  }
  if (key.intField) {
    int v = 0;
    // Expects a value that ValidateSettingValue accepted: from_chars leaves v at 0 when the text
    // is not a number.
    std::from_chars(value.data(), value.data() + value.size(), v);
    s.*key.intField = v;
    return true;
  }
  // The key has neither a text nor an int field in ConversionSettings, so nothing is written.
  return false;
}

} // namespace app
