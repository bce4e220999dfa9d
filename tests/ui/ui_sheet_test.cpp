// The settings sheet: enabling rules of every page, what OK and Cancel write, and the DPI,
// macro and colour controls.
#include <QApplication>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "app/settings_store.h"
#include "fake_shell.h"
#include "ui/settings_sheet.h"
#include "ui_helpers.h"

using namespace uitest;

// Every test writes under the one IsolatedHome held for the object's lifetime. Tests that compare
// file contents name their own file from the data tag, so one row cannot see another row's writes.
class SheetTest : public QObject {
  Q_OBJECT
  IsolatedHome home_;

private slots:
  void enabling_data();
  void enabling();
  void okWritesOnlyShownPages_data();
  void okWritesOnlyShownPages();
  void imageAndFontControlsLoad_data();
  void imageAndFontControlsLoad();
  void fontListStartsWithTheStandardFonts();
  void cancelWritesNothing();
  void storedDpiIsListed();
  void dpiTextsAreNormalised_data();
  void dpiTextsAreNormalised();
  void macroAppendsItsToken();
  void swatchTakesTheChosenColour();
  void monitorSheetKeepsTheProducer();
};

// Columns: the tab index of the page, the "name=value" actions given in order to Apply on that
// page, then the object names that must end enabled and disabled. The indices used are 0 Page, 1
// Bookmark, 2 Watermark and 5 Security.
void SheetTest::enabling_data() {
  QTest::addColumn<int>("page");
  QTest::addColumn<QStringList>("actions");
  QTest::addColumn<QStringList>("enabled");
  QTest::addColumn<QStringList>("disabled");
  // These are the controls for placing images on a real page. They are all off for the image-size
  // choice (pageSize=0) and all on for four per page or a custom size.
  const QStringList geometry = {"imgFit0", "imgFit1", "pageRotate", "layout",
                                "order0",  "order1",  "repeat",     "border"};
  // Page
  QTest::newRow("image size") << 0 << QStringList{"pageSize=0", "layout=2"}
                              << QStringList{"xdpi", "ydpi", "mTop", "mLeft", "mRight", "mBottom"}
                              << (geometry + QStringList{"page_W", "page_H"});
  // With layout=0, one image per page, the order, repeat and border controls stay off while fit,
  // rotation, layout and margins stay on. The dpi boxes and custom width and height stay off for a
  // named size.
  QTest::newRow("A4, one per page")
      << 0 << QStringList{"pageSize=2", "layout=0"}
      << QStringList{"imgFit0", "imgFit1", "pageRotate", "layout", "mTop"}
      << QStringList{"order0", "order1", "repeat", "border", "xdpi", "ydpi", "page_W", "page_H"};
  QTest::newRow("A4, four per page") << 0 << QStringList{"pageSize=2", "layout=2"} << geometry
                                     << QStringList{"xdpi", "ydpi", "page_W", "page_H"};
  // Only the custom size (pageSize=7) turns on page_W and page_H. The dpi boxes stay off for every
  // real page size.
  QTest::newRow("custom") << 0 << QStringList{"pageSize=7", "layout=5"}
                          << (geometry + QStringList{"page_W", "page_H"})
                          << QStringList{"xdpi", "ydpi"};
  // Bookmark
  const QStringList choices = {"bookmarksel0", "bookmarksel1", "bookmarksel2",
                               "bookmarksel3", "example0",     "example3"};
  // The bookmark checkbox switched off after a choice was made still leaves every choice and
  // unitforfile disabled. In the rows shown, unitforfile turns on only with bookmarksel3.
  QTest::newRow("no bookmarks") << 1 << QStringList{"bookmarksel2=1", "bookmark=0"} << QStringList{}
                                << (choices + QStringList{"unitforfile"});
  QTest::newRow("page numbers") << 1 << QStringList{"bookmark=1", "bookmarksel0=1"} << choices
                                << QStringList{"unitforfile"};
  QTest::newRow("full names") << 1 << QStringList{"bookmark=1", "bookmarksel3=1"}
                              << (choices + QStringList{"unitforfile"}) << QStringList{};
  // Watermark
  const QStringList header = {"hWatermark", "hpos", "hmacro", "hcolor"};
  const QStringList footer = {"fWatermark", "fpos", "fmacro", "fcolor"};
  const QStringList text = {"tWatermark", "tpos", "tsize", "tcolor"};
  const QStringList image = {"imgWatermark", "imgBrowse", "imgpos", "imgWidth", "imgHeight"};
  // Each watermark block's controls follow only their own checkbox: turning one block on leaves
  // the other blocks' controls disabled.
  QTest::newRow("header only") << 2 << QStringList{"header=1", "footer=0", "text=0", "image=0"}
                               << header << (footer + text + image);
  QTest::newRow("footer and text") << 2 << QStringList{"header=0", "footer=1", "text=1", "image=0"}
                                   << (footer + text) << (header + image);
  QTest::newRow("image only") << 2 << QStringList{"header=0", "footer=0", "text=0", "image=1"}
                              << image << (header + footer + text);
  // Security
  const QStringList security = {"user", "owner", "level0", "level1", "print", "copy", "modify"};
  // Security is tab 5; its whole group follows the one security checkbox.
  QTest::newRow("no security") << 5 << QStringList{"security=0"} << QStringList{} << security;
  QTest::newRow("security") << 5 << QStringList{"security=1"} << security << QStringList{};
}

// The sheet is built from defaults and never shown. Actions go straight to the tab widget at the
// given index, so only that page's own enabling rules are exercised.
void SheetTest::enabling() {
  QFETCH(int, page);
  QFETCH(QStringList, actions);
  QFETCH(QStringList, enabled);
  QFETCH(QStringList, disabled);
  app::SettingsStore store(home_.settings().toStdString());
  ui::CMyPropSheet sheet(store, app::DefaultConversionSettings());
  QWidget* p = sheet.tabs()->widget(page);
  for (const QString& a : actions)
    Apply(p, a);
  CheckEnabled(p, enabled, disabled);
}

// Columns: extra stored "key=value" pairs, the page made current, the actions on it, and the
// key=value pairs expected to change. The expected list is sorted because the test sorts what
// changed, e.g. author before creator before keywords.
void SheetTest::okWritesOnlyShownPages_data() {
  QTest::addColumn<QStringList>("stored");
  QTest::addColumn<int>("page");
  QTest::addColumn<QStringList>("actions");
  QTest::addColumn<QStringList>("written");
  // tsize=500 is a value the Watermark page would clamp if it wrote its keys.
  const QStringList others = {"tsize=500", "outMode=1", "xdpi=100"};
  QTest::newRow("info") << others << 4
                        << QStringList{"title=new title",     "author=new author",
                                       "subject=new subject", "keywords=new keywords",
                                       "creator=new creator", "producer=new producer"}
                        << QStringList{"author=new author",     "creator=new creator",
                                       "keywords=new keywords", "producer=new producer",
                                       "subject=new subject",   "title=new title"};
  QTest::newRow("compress: image flags off")
      << others << 6 << QStringList{"lossless=0", "autoRotate=0"}
      << QStringList{"autorotate=0", "lossless=0"};
  // Stored off and turned back on, so the write of a true value is seen as a change against the
  // stored 0.
  QTest::newRow("compress: image flags back on")
      << (others + QStringList{"lossless=0", "autoRotate=0"}) << 6
      << QStringList{"lossless=1", "autoRotate=1"} << QStringList{"autorotate=1", "lossless=1"};
  QTest::newRow("compress: text recognition")
      << others << 6 << QStringList{"ocr=1", "ocrLang=eng+deu"}
      << QStringList{"ocr=1", "ocrlang=eng+deu"};
  // With the list "eng+" only ocr changes; the stored language value stays as it was.
  QTest::newRow("compress: an unfinished language list keeps the stored one")
      << others << 6 << QStringList{"ocr=1", "ocrLang=eng+"} << QStringList{"ocr=1"};
  // tsize=500 is left out here because this row shows the Watermark page itself, whose write of
  // tsize would otherwise count as a change.
  QTest::newRow("watermark: typed font")
      << QStringList{"outMode=1", "xdpi=100"} << 2 << QStringList{"font=Courier-Bold"}
      << QStringList{"font=Courier-Bold"};
}

// Builds a file with defaults plus the row's extras and snapshots it. It then opens the sheet on
// the chosen page, applies the actions, presses OK and compares the keys whose values changed.
void SheetTest::okWritesOnlyShownPages() {
  QFETCH(QStringList, stored);
  QFETCH(int, page);
  QFETCH(QStringList, actions);
  QFETCH(QStringList, written);
  QString path = home_.path() + "/ok-" + QTest::currentDataTag() + ".ini";
  app::SettingsStore store(path.toStdString());
  // Writing every default first means an OK that rewrites existing keys keeps the key count. The
  // final size check therefore catches any key OK adds.
  app::SaveConversionSettings(store, app::DefaultConversionSettings());
  std::vector<std::pair<std::string, std::string>> extra;
  for (const QString& kv : stored)
    extra.emplace_back(kv.section('=', 0, 0).toStdString(), kv.section('=', 1).toStdString());
  store.WriteMany(extra);
  QMap<QString, QString> before = IniValues(path);

  FakeShell shell;
  ui::CMyPropSheet sheet(store, app::LoadConversionSettings(store));
  // The sheet must be shown for setCurrentIndex to make the page the visible one whose values OK
  // is expected to write.
  sheet.show();
  sheet.tabs()->setCurrentIndex(page);
  QWidget* shown = sheet.tabs()->currentWidget();
  for (const QString& a : actions) {
    // The font combo is editable: its value is the typed text.
    if (a.startsWith("font="))
      Find<QComboBox>(shown, "font")->setEditText(a.section('=', 1));
    else
      Apply(shown, a);
  }
  QTest::mouseClick(Find<QPushButton>(&sheet, "ok"), Qt::LeftButton);
  // OK must accept the dialog; a rejected sheet would write nothing and the comparison would be
  // meaningless.
  QCOMPARE(sheet.result(), int(QDialog::Accepted));

  QMap<QString, QString> after = IniValues(path);
  QStringList changed;
  for (auto it = after.begin(); it != after.end(); ++it)
    if (before.value(it.key()) != it.value()) changed << it.key() + "=" + it.value();
  changed.sort();
  QCOMPARE(changed, written);
  QCOMPARE(after.size(), before.size());
}

// The defaults row stores nothing, so both checkboxes come up checked and the font is Helvetica.
// The other rows store values that must be shown as they are.
void SheetTest::imageAndFontControlsLoad_data() {
  QTest::addColumn<QStringList>("stored");
  QTest::addColumn<bool>("lossless");
  QTest::addColumn<bool>("autoRotate");
  QTest::addColumn<QString>("font");
  QTest::newRow("defaults") << QStringList{} << true << true << "Helvetica";
  QTest::newRow("stored off, standard font")
      << QStringList{"lossless=0", "autoRotate=0", "font=Times-BoldItalic"} << false << false
      << "Times-BoldItalic";
  // A font name not in the list must still be the combo's text, since the combo is editable.
  QTest::newRow("unknown font is kept")
      << QStringList{"lossless=1", "autoRotate=0", "font=No Such Family 42"} << true << false
      << "No Such Family 42";
}

// Only the row's keys are written, with no defaults saved, so the defaults row checks what loading
// an empty file gives.
void SheetTest::imageAndFontControlsLoad() {
  QFETCH(QStringList, stored);
  QFETCH(bool, lossless);
  QFETCH(bool, autoRotate);
  QFETCH(QString, font);
  QString path = home_.path() + "/load-" + QTest::currentDataTag() + ".ini";
  app::SettingsStore store(path.toStdString());
  std::vector<std::pair<std::string, std::string>> values;
  for (const QString& kv : stored)
    values.emplace_back(kv.section('=', 0, 0).toStdString(), kv.section('=', 1).toStdString());
  store.WriteMany(values);
  app::ConversionSettings s = app::LoadConversionSettings(store);
  ui::CMyPropSheet sheet(store, s);
  // Tab 6 is the compression page and tab 2 the watermark page holding the font combo.
  QWidget* compress = sheet.tabs()->widget(6);
  QCOMPARE(Find<QCheckBox>(compress, "lossless")->isChecked(), lossless);
  QCOMPARE(Find<QCheckBox>(compress, "autoRotate")->isChecked(), autoRotate);
  // JPEG inputs are re-encoded at this quality whether or not other images are lossless.
  QVERIFY(Find(compress, "quality")->isEnabled());
  auto* combo = Find<QComboBox>(sheet.tabs()->widget(2), "font");
  QCOMPARE(combo->currentText(), font);

  app::ConversionSettings out = app::DefaultConversionSettings();
  // -1 is neither checkbox state, so the compares below prove Store assigned both fields.
  out.lossless = out.autoRotate = -1;
  // Store is called directly on each page, without OK. The cast relies on those tab widgets being
  // SheetPage objects.
  static_cast<ui::SheetPage*>(compress)->Store(out);
  static_cast<ui::SheetPage*>(sheet.tabs()->widget(2))->Store(out);
  QCOMPARE(out.lossless, lossless ? 1 : 0);
  QCOMPARE(out.autoRotate, autoRotate ? 1 : 0);
  QCOMPARE(QString::fromStdString(out.font), font);
  // The languages are for the text layer only.
  QCOMPARE(Find(compress, "ocrLang")->isEnabled(), false);
  Find<QCheckBox>(compress, "ocr")->setChecked(true);
  QCOMPARE(Find(compress, "ocrLang")->isEnabled(), true);
  // Each named control must carry a non-empty accessible name; the name doubles as the failure
  // message.
  for (const char* name : {"lossless", "autoRotate", "font", "ocr", "ocrLang"})
    QVERIFY2(!Find(sheet.tabs(), name)->accessibleName().isEmpty(), name);
}

// The page is built on its own from defaults. The first 14 entries must be the 14 standard PDF
// fonts in this order; the bound on count() keeps itemText in range if the list is shorter.
void SheetTest::fontListStartsWithTheStandardFonts() {
  ui::CPage4 page(app::DefaultConversionSettings());
  auto* combo = Find<QComboBox>(&page, "font");
  QVERIFY(combo->isEditable());
  QStringList first;
  for (int i = 0; i < 14 && i < combo->count(); ++i)
    first << combo->itemText(i);
  QCOMPARE(first, (QStringList{"Helvetica", "Helvetica-Bold", "Helvetica-Oblique",
                               "Helvetica-BoldOblique", "Times-Roman", "Times-Bold", "Times-Italic",
                               "Times-BoldItalic", "Courier", "Courier-Bold", "Courier-Oblique",
                               "Courier-BoldOblique", "Symbol", "ZapfDingbats"}));
  // Installed families follow, once each.
  QStringList all;
  for (int i = 0; i < combo->count(); ++i)
    all << combo->itemText(i);
  // removeDuplicates returns how many it removed, so 0 means each family appears once. DejaVu Sans
  // must be installed where the test runs.
  QCOMPARE(all.removeDuplicates(), 0);
  QVERIFY(all.contains("DejaVu Sans"));
}

// Every tab is made current once before editing, then four pages are changed. Cancel must leave
// the file byte for byte as before, which also catches rewrites of unchanged values.
void SheetTest::cancelWritesNothing() {
  QString path = home_.path() + "/cancel.ini";
  app::SettingsStore store(path.toStdString());
  store.WriteMany({{"title", "kept"}, {"pageSize", "3"}});
  QByteArray before = Bytes(path);
  ui::CMyPropSheet sheet(store, app::LoadConversionSettings(store));
  sheet.show();
  for (int i = 0; i < sheet.tabs()->count(); ++i)
    sheet.tabs()->setCurrentIndex(i);
  Apply(sheet.tabs()->widget(4), "title=changed");
  Apply(sheet.tabs()->widget(0), "pageSize=7");
  Apply(sheet.tabs()->widget(6), "lossless=0");
  Find<QComboBox>(sheet.tabs()->widget(2), "font")->setEditText("Courier");
  QTest::mouseClick(Find<QPushButton>(&sheet, "cancel"), Qt::LeftButton);
  QCOMPARE(sheet.result(), int(QDialog::Rejected));
  QCOMPARE(Bytes(path), before);
}

// A stored dpi of 100 is added to the list: the x box has 10 entries, one more than the 9 of the y
// box. A stored 0 selects "Remain unchanged" without adding one.
void SheetTest::storedDpiIsListed() {
  app::ConversionSettings s = app::DefaultConversionSettings();
  s.xdpi = 100;
  s.ydpi = 0;
  ui::CPage2 page(s);
  auto* x = Find<QComboBox>(&page, "xdpi");
  auto* y = Find<QComboBox>(&page, "ydpi");
  QCOMPARE(x->currentText(), QString("100"));
  QVERIFY(x->findText("100") >= 0);
  QCOMPARE(x->count(), 10);
  QCOMPARE(y->currentText(), QString("Remain unchanged"));
  QCOMPARE(y->count(), 9);
}

// Texts map to the stored dpi as follows: numbers below 72 and above 1200 are clamped to those
// bounds, "Remain unchanged" gives 0, "72(Reader)" gives its leading 72, and a typed 333 is kept.
void SheetTest::dpiTextsAreNormalised_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("stored");
  QTest::newRow("below 72") << "50" << 72;
  QTest::newRow("above 1200") << "5000" << 1200;
  QTest::newRow("remain unchanged") << "Remain unchanged" << 0;
  QTest::newRow("reader") << "72(Reader)" << 72;
  QTest::newRow("typed number") << "333" << 333;
}

// Only the x box's edit text is set; Store writes into fresh defaults, so s.xdpi shows just the
// normalised text.
void SheetTest::dpiTextsAreNormalised() {
  QFETCH(QString, text);
  QFETCH(int, stored);
  ui::CPage2 page(app::DefaultConversionSettings());
  Find<QComboBox>(&page, "xdpi")->setEditText(text);
  app::ConversionSettings s = app::DefaultConversionSettings();
  page.Store(s);
  QCOMPARE(s.xdpi, stored);
}

// Each activation of the %LocalTime% entry appends the token to the header text with no separator
// and no check for repeats. Two activations after "Page " therefore give the token twice.
void SheetTest::macroAppendsItsToken() {
  app::ConversionSettings s = app::DefaultConversionSettings();
  s.header = 1;
  s.hWatermark = "Page ";
  ui::CPage4 page(s);
  auto* macro = Find<QComboBox>(&page, "hmacro");
  int time = macro->findText("%LocalTime%");
  QVERIFY(time >= 0);
  for (int i = 0; i < 2; ++i)
    emit macro->activated(time);
  page.Store(s);
  QCOMPARE(s.hWatermark, std::string("Page %LocalTime%%LocalTime%"));
}

// The fake shell answers the colour request with RGB 0x11, 0x22, 0x33. The page stores it as
// 0x00BBGGRR: red 0x11 in the low byte, blue 0x33 in the high byte, giving 0x332211.
void SheetTest::swatchTakesTheChosenColour() {
  FakeShell shell;
  shell.colourAnswer = QColor(0x11, 0x22, 0x33);
  app::ConversionSettings s = app::DefaultConversionSettings();
  s.text = 1;
  ui::CPage4 page(s);
  page.show();
  auto* swatch = Find(&page, "tcolor");
  auto* header = Find(&page, "hcolor");
  QTest::mouseClick(swatch, Qt::LeftButton);
  QTest::mouseClick(header, Qt::LeftButton); // header block is off: no dialog, no change
  page.Store(s);
  QCOMPARE(s.tcolor, 0x332211);
  QCOMPARE(s.hcolor, 0);
}

// Settings loaded with kExclude carry no producer, yet Edit with kExclude must still show the
// stored producer on the Info page. After accepting, the store must still hold it and not the
// empty value.
void SheetTest::monitorSheetKeepsTheProducer() {
  QString path = home_.path() + "/producer.ini";
  app::SettingsStore store(path.toStdString());
  store.WriteText("producer", "Our Office");
  app::ConversionSettings monitorCopy =
      app::LoadConversionSettings(store, app::ProducerMode::kExclude);
  QVERIFY(monitorCopy.producer.empty());
  // What Edit does for the monitor: the Info page shows the stored producer.
  QTimer::singleShot(0, [&] {
    auto* open = qobject_cast<ui::CMyPropSheet*>(QApplication::activeModalWidget());
    QVERIFY(open);
    open->tabs()->setCurrentIndex(4);
    QCOMPARE(Find<QLineEdit>(open->tabs()->widget(4), "producer")->text(), QString("Our Office"));
    open->accept();
  });
  QVERIFY(ui::CMyPropSheet::Edit(store, monitorCopy, app::ProducerMode::kExclude, nullptr));
  QCOMPARE(store.ReadText("producer", ""), std::string("Our Office"));
}

QTEST_MAIN(SheetTest)
#include "ui_sheet_test.moc"
