/*
 * Turns each named command-line option and its argument into settings key/value pairs, and renders
 * the settings a run uses as a settings file that can be read back. Each kOptions entry pairs a
 * name with a function pointer; SettingsForOption calls it, and helpers such as Number, OneOf,
 * Text and PageSize check the argument and return either the keys in order or an error that starts
 * with the option's name. DescribeSettings walks the key table, taking each value from the run or
 * from the store. SettingsListing turns those lines into a listing grouped by section, with each
 * key's meaning and default as comments.
 */
#include "app/cli_options.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "app/ini_document.h"
#include "app/output_paths.h"
#include "app/run_checks.h"
#include "app/run_settings.h"
#include "app/settings_store.h"

namespace app {

namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;

// Success carries the keys in the order they will be laid over the settings, and the error stays
// empty.
OptionSettings Ok(Keys keys) {
  return {std::move(keys), {}};
}

// Errors carry no keys, so an option that fails changes no setting; the message reads e.g.
// "--jobs: expected a whole number from 0 to ...".
OptionSettings Error(const NamedOption& o, std::string_view what) {
  return {{}, std::string(o.name) + ": " + std::string(what)};
}

std::optional<int> WholeNumber(std::string_view s, int lo, int hi) {
  if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) return {};
  int v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v < lo || v > hi) return {};
  return v;
}

// The range comes from the first key's table entry alone, and every listed key gets the same
// value, so --margin 10 writes 10 to mTop, mLeft, mRight and mBottom. keys must be non-empty, and
// its first name must be in the key table, because the lookup result is dereferenced directly.
OptionSettings Number(const NamedOption& o, std::string_view arg,
                      std::initializer_list<std::string_view> keys) {
  const SettingKey* k = FindSettingKey(*keys.begin());
  auto v = WholeNumber(arg, k->minValue, k->maxValue);
  if (!v)
    return Error(o, "expected a whole number from " + std::to_string(k->minValue) + " to " +
                        std::to_string(k->maxValue));
  Keys out;
  for (std::string_view key : keys)
    out.emplace_back(std::string(key), std::to_string(*v));
  return Ok(std::move(out));
}

// Words of an option and the value each stands for; the error lists the words in order.
struct Word {
  std::string_view word;
  int value;
};

// Walks the table in order, so the first word that NamesEqual matches wins; no match gives an
// empty optional.
std::optional<int> FindWord(std::span<const Word> words, std::string_view arg) {
  for (const Word& w : words)
    if (NamesEqual(w.word, arg)) return w.value;
  return {};
}

// Joins the words with ", " in table order; kPerPage gives "1, 2, 4, 6, 9, 16".
std::string WordList(std::span<const Word> words) {
  std::string list;
  for (const Word& w : words)
    list += (list.empty() ? "" : ", ") + std::string(w.word);
  return list;
}

// Stores the word's mapped value, not the word itself, so --rotate 90 sets pageRotate to 1.
OptionSettings OneOf(const NamedOption& o, std::string_view arg, std::span<const Word> words,
                     std::string_view key) {
  auto v = FindWord(words, arg);
  if (!v) return Error(o, "expected one of " + WordList(words));
  return Ok({{std::string(key), std::to_string(*v)}});
}

// Text keys take what the settings file can hold: one line, within the key's length.
std::optional<std::string> TextError(const NamedOption& o, std::string_view key,
                                     std::string_view arg) {
  // The key's own check runs on the argument; an empty result means the text fits.
  auto e = ValidateSettingValue(*FindSettingKey(key), arg);
  if (!e) return {};
  // The key's message starts with the key's name; the option's names the option.
  std::string why = e->substr(e->find(": ") + 2);
  return std::string(o.name) + ": " + why;
}

// Once the argument passes the key's check, it is stored exactly as given.
OptionSettings Text(const NamedOption& o, std::string_view arg, std::string_view key) {
  if (auto e = TextError(o, key, arg)) return {{}, *e};
  return Ok({{std::string(key), std::string(arg)}});
}

// A text with its switch: an empty text turns it off.
OptionSettings SwitchedText(const NamedOption& o, std::string_view arg, std::string_view flag,
                            std::string_view key) {
  if (auto e = TextError(o, key, arg)) return {{}, *e};
  // The switch key comes first; --header "" writes header=0 together with an empty hWatermark.
  return Ok({{std::string(flag), arg.empty() ? "0" : "1"}, {std::string(key), std::string(arg)}});
}

OptionSettings Password(const NamedOption& o, std::string_view arg, std::string_view key) {
  // An empty password is refused here, before the key's own check runs.
  if (arg.empty()) return Error(o, "expected a password that is not empty");
  if (auto e = TextError(o, key, arg)) return {{}, *e};
  // Either password also writes security=1, so giving one turns encryption on.
  return Ok({{"security", "1"}, {std::string(key), std::string(arg)}});
}

// Page sizes: the names of the Page page, or width x height with an optional unit.
constexpr Word kPageSizes[] = {{"A4", 2},     {"A3", 1},    {"A5", 3},   {"B5", 4},
                               {"letter", 5}, {"legal", 6}, {"image", 0}};
// The pageSize value written for a WIDTHxHEIGHT size, which also writes page_W and page_H.
constexpr int kCustomPageSize = 7;
// Larger or smaller pages are beyond what PDF readers accept; image-size pages keep to it too.
constexpr int kMinPageSide = 3;
// The bounds apply to whole points, after unit conversion and rounding.
constexpr int kMaxPageSide = 14400;

// Only digits and dots pass the character check, and fixed-format from_chars must then consume the
// whole text. "1.2.3" stops after "1.2" and fails, and "." has no digits and fails.
std::optional<double> Decimal(std::string_view s) {
  if (s.empty() || s.find_first_not_of("0123456789.") != std::string_view::npos) return {};
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
  if (ec != std::errc() || end != s.data() + s.size()) return {};
  return v;
}

std::optional<std::pair<int, int>> CustomSize(std::string_view arg) {
  size_t x = arg.find_first_of("xX");
  if (x == std::string_view::npos) return {};
  std::string_view w = arg.substr(0, x), h = arg.substr(x + 1);
  double unit = 1;
  const std::pair<std::string_view, double> units[] = {
      {"pt", 1}, {"mm", 72 / 25.4}, {"cm", 72 / 2.54}, {"in", 72}};
  for (const auto& [suffix, points] : units) {
    // The suffix must leave at least one character, so "mm" alone is not taken as a unit; the
    // first matching suffix ends the loop.
    if (h.size() > suffix.size() && NamesEqual(h.substr(h.size() - suffix.size()), suffix)) {
      unit = points;
      h.remove_suffix(suffix.size());
      break;
    }
  }
  auto wv = Decimal(w), hv = Decimal(h);
  if (!wv || !hv) return {};
  // Rounding comes before the bound check, so "2.4x100" rounds its width to 2 and is refused.
  double W = std::round(*wv * unit), H = std::round(*hv * unit);
  if (W < kMinPageSide || H < kMinPageSide || W > kMaxPageSide || H > kMaxPageSide) return {};
  return std::pair<int, int>(static_cast<int>(W), static_cast<int>(H));
}

OptionSettings PageSize(const NamedOption& o, std::string_view arg) {
  // Named sizes are tried before the WIDTHxHEIGHT form.
  if (auto v = FindWord(kPageSizes, arg)) return Ok({{"pageSize", std::to_string(*v)}});
  if (auto size = CustomSize(arg))
    return Ok({{"pageSize", std::to_string(kCustomPageSize)},
               {"page_W", std::to_string(size->first)},
               {"page_H", std::to_string(size->second)}});
  return Error(o, "expected one of " + WordList(kPageSizes) +
                      ", or WIDTHxHEIGHT in pt (the default), mm, cm or in, from " +
                      std::to_string(kMinPageSide) + " to " + std::to_string(kMaxPageSide) +
                      " points a side");
}

// The per-page words store their own number, and each angle stores its degrees divided by 90.
constexpr Word kPerPage[] = {{"1", 1}, {"2", 2}, {"4", 4}, {"6", 6}, {"9", 9}, {"16", 16}};
constexpr Word kAngles[] = {{"0", 0}, {"90", 1}, {"180", 2}, {"270", 3}};
constexpr Word kBookmarks[] = {{"page", 0}, {"name", 1}, {"file", 2}, {"path", 3}, {"none", -1}};

OptionSettings Bookmarks(const NamedOption& o, std::string_view arg) {
  auto v = FindWord(kBookmarks, arg);
  if (!v) return Error(o, "expected one of " + WordList(kBookmarks));
  // "none" only writes bookmark=0 and leaves bookmarksel as it is; the other words switch
  // bookmarks on and select the kind.
  if (*v < 0) return Ok({{"bookmark", "0"}});
  return Ok({{"bookmark", "1"}, {"bookmarksel", std::to_string(*v)}});
}

using A = std::string_view;
// Help lists the options in this order. The functions of switches (empty argument text) ignore the
// argument they are passed.
const NamedOption kOptions[] = {
    {"--page-size", "A4|A3|A5|B5|letter|legal|WxH|image",
     "page size; WxH in points, or in mm, cm or in (210x297mm)",
     [](const NamedOption& o, A a) { return PageSize(o, a); }},
    {"--per-page", "1|2|4|6|9|16", "images per page",
     [](const NamedOption& o, A a) { return OneOf(o, a, kPerPage, "layout"); }},
    {"--margin", "N", "the four page margins in points (0 to 999)",
     [](const NamedOption& o, A a) {
       return Number(o, a, {"mTop", "mLeft", "mRight", "mBottom"});
     }},
    {"--fit", "", "fit images into their cells keeping their proportions",
     [](const NamedOption&, A) {
       // --fit and --stretch both write imgFit, as 0 and 1.
       return Ok({{"imgFit", "0"}});
     }},
    {"--stretch", "", "stretch images over their cells",
     [](const NamedOption&, A) {
       return Ok({{"imgFit", "1"}});
     }},
    {"--border", "", "draw the margin frame and the cell grid",
     [](const NamedOption&, A) {
       return Ok({{"border", "1"}});
     }},
    {"--rotate", "0|90|180|270", "page angle in degrees",
     [](const NamedOption& o, A a) { return OneOf(o, a, kAngles, "pageRotate"); }},
    {"--title", "TEXT", "document title",
     [](const NamedOption& o, A a) { return Text(o, a, "title"); }},
    {"--author", "TEXT", "document author",
     [](const NamedOption& o, A a) { return Text(o, a, "author"); }},
    {"--subject", "TEXT", "document subject",
     [](const NamedOption& o, A a) { return Text(o, a, "subject"); }},
    {"--keywords", "TEXT", "document keywords",
     [](const NamedOption& o, A a) { return Text(o, a, "keywords"); }},
    {"--header", "TEXT", "header text on every page (macros such as %Title%); empty: none",
     [](const NamedOption& o, A a) { return SwitchedText(o, a, "header", "hWatermark"); }},
    {"--footer", "TEXT", "footer text on every page; empty: none",
     [](const NamedOption& o, A a) { return SwitchedText(o, a, "footer", "fWatermark"); }},
    {"--watermark", "TEXT", "text watermark on every page; empty: none",
     [](const NamedOption& o, A a) { return SwitchedText(o, a, "text", "tWatermark"); }},
    {"--bookmarks", "page|name|file|path|none",
     "bookmarks by page number, file name without type, file name or path",
     [](const NamedOption& o, A a) { return Bookmarks(o, a); }},
    {"--password", "USER", "encrypt; the password that opens the document",
     [](const NamedOption& o, A a) { return Password(o, a, "user"); }},
    {"--owner-password", "OWNER", "encrypt; the password that lifts the permission limits",
     [](const NamedOption& o, A a) { return Password(o, a, "owner"); }},
    {"--quality", "N", "JPEG quality 1 to 100; 0 copies JPEG files unchanged",
     [](const NamedOption& o, A a) { return Number(o, a, {"quality"}); }},
    {"--lossless", "", "embed images that are not JPEG files without loss",
     [](const NamedOption&, A) {
       // --lossless and --no-lossless both write the same key, as 1 and 0.
       return Ok({{"lossless", "1"}});
     }},
    {"--no-lossless", "", "embed them as JPEG instead (smaller)",
     [](const NamedOption&, A) {
       return Ok({{"lossless", "0"}});
     }},
    {"--ocr", "", "add an invisible text layer recognised from each image",
     [](const NamedOption&, A) {
       return Ok({{"ocr", "1"}});
     }},
    {"--ocr-lang", "LANGS", "OCR languages: eng (the default), or several joined by +",
     [](const NamedOption& o, A a) { return Text(o, a, "ocrLang"); }},
    {"--jobs", "N", "worker threads (0: all cores)",
     [](const NamedOption& o, A a) { return Number(o, a, {"jobs"}); }},
};

// Section labels for the listing; a value outside the enum gives an empty label.
std::string GroupName(SettingGroup g) {
  switch (g) {
  case SettingGroup::kOutput:
    return "Output";
  case SettingGroup::kMonitor:
    return "Monitor";
  case SettingGroup::kOptions:
    return "Options";
  case SettingGroup::kDialogs:
    return "Dialogs";
  case SettingGroup::kCompress:
    return "Compress";
  case SettingGroup::kInfo:
    return "Info";
  case SettingGroup::kSecurity:
    return "Security";
  case SettingGroup::kViewer:
    return "Viewer";
  case SettingGroup::kBookmark:
    return "Bookmark";
  case SettingGroup::kWatermark:
    return "Watermark";
  case SettingGroup::kPage:
    return "Page";
  }
  return {};
}

} // namespace

std::span<const NamedOption> NamedOptions() {
  return kOptions;
}

// The comparison is exact and case-sensitive, and the first match in table order is returned.
const NamedOption* FindNamedOption(std::string_view name) {
  for (const NamedOption& o : kOptions)
    if (o.name == name) return &o;
  return nullptr;
}

// Passes the entry itself to its function, so any error can name the option.
OptionSettings SettingsForOption(const NamedOption& option, std::string_view argument) {
  return option.settings(option, argument);
}

// Lines follow the key table's order. Keys with a textField or intField member pointer are read
// from run.conv. outMode, the output paths, exists, log and logpath are matched by name and read
// from run. Every other key is read from the store.
std::vector<SettingLine> DescribeSettings(const SettingsStore& store, const RunSettings& run) {
  // Read once, so every output-path default shows the same folder.
  const std::string folder = DefaultOutputFolder();
  std::vector<SettingLine> lines;
  for (const SettingKey& k : kSettingKeys) {
    SettingLine l;
    l.key = &k;
    l.defaultValue = k.isText() ? TextDefaultOf(k) : std::to_string(k.intDefault);
    // A member pointer takes precedence over the name checks below.
    if (k.textField) {
      l.value = run.conv.*k.textField;
    } else if (k.intField) {
      l.value = std::to_string(run.conv.*k.intField);
    } else if (k.name == "outMode") {
      l.value = std::to_string(static_cast<int>(run.mode));
    } else if (k.name == "outPath0") {
      l.value = run.outPath0;
      // Shows the full default file name rather than the table's default, e.g. the default folder
      // followed by "MyPDF.pdf".
      l.defaultValue = folder + "MyPDF.pdf";
    } else if (k.name == "outPath1" || k.name == "outPath2") {
      l.value = k.name == "outPath1" ? run.outPath1 : run.outPath2;
      l.defaultValue = folder;
    } else if (k.name == "exists") {
      l.value = std::to_string(static_cast<int>(run.policy));
    } else if (k.name == "log") {
      l.value = run.log ? "1" : "0";
    } else if (k.name == "logpath") {
      l.value = run.logpath;
    } else {
      l.value = k.isText() ? store.ReadText(k) : std::to_string(store.ReadInt(k));
    }
    lines.push_back(std::move(l));
  }
  return lines;
}

// Starts with the source as a comment and the section header. A group banner is written whenever
// the group differs from the previous line's, so a group gets a single banner only when its keys
// are adjacent in lines.
std::string SettingsListing(const std::vector<SettingLine>& lines, const std::string& source) {
  std::string out = "; " + EscapeControls(source) + "\n[" + std::string(kSettingsSection) + "]\n";
  const SettingKey* previous = nullptr;
  for (const SettingLine& l : lines) {
    if (!previous || previous->group != l.key->group)
      out += "\n; --- " + GroupName(l.key->group) + " ---\n";
    previous = l.key;
    // Text defaults are shown quoted, or as the word "empty"; numeric defaults are shown bare.
    std::string def = l.key->isText()
                          ? (l.defaultValue.empty() ? "empty" : "\"" + l.defaultValue + "\"")
                          : l.defaultValue;
    // Each key is written under its writeName with its meaning and default above it, so the
    // listing parses as a settings file.
    out += "; " + std::string(SettingMeaning(*l.key)) + " [default " + EscapeControls(def) + "]\n" +
           std::string(l.key->writeName) + "=" + EscapeControls(l.value) + "\n";
  }
  return out;
}

} // namespace app
