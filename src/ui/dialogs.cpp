/*
 * Builds the touch-screen dialogs and the helpers they share: an application-wide large-control
 * style, a star password mask, and placement that keeps a window's frame inside its screen's free
 * area. Every dialog is shown without blocking through open() and reports its outcome through a
 * Done callback, stored by the method that fills and shows it and fired from the finished signal
 * after being moved out. KeypadDialog, SureDialog and PickDialog collect a value, a confirmation
 * or a choice. SetParamDialog opens numeric keypads and message boxes as its children and writes
 * each accepted value to the PARAM section of the service's INI settings.
 */
#include "ui/dialogs.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QGuiApplication>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/logs.h"
#include "core/service.h"
#include "util/dates.h"

namespace qz::ui {

namespace {
// Twips of the designed windows at 15 twips a pixel.
constexpr int px(int twips) { return twips / 15; }
}  // namespace

void applyTouchStyle() {
  QFont f = QApplication::font();
  // Families are tried in order, so the first installed CJK font is used and Sans Serif is the
  // last fallback.
  f.setFamilies({QStringLiteral("AR PL UMing TW"), QStringLiteral("WenQuanYi Zen Hei"),
                 QStringLiteral("Noto Sans CJK TC"), QStringLiteral("Sans Serif")});
  f.setPointSize(13);
  QApplication::setFont(f);
  // The #keypad selector matches the object name KeypadDialog gives every pad key; the style sheet
  // applies to every window of the application.
  qApp->setStyleSheet(
      QStringLiteral("QPushButton { min-height: 44px; padding: 4px 14px; }"
                     "QPushButton#keypad { min-width: 64px; min-height: 56px; font-size: 18pt; font-weight: bold; }"
                     "QCheckBox { min-height: 36px; }"
                     "QCheckBox::indicator { width: 24px; height: 24px; }"
                     "QTabBar::tab { min-width: 120px; min-height: 40px; font-size: 14pt; }"
                     "QHeaderView::section { padding: 4px; font-weight: bold; }"));
}

namespace {

class StarMaskStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    // Only the mask character is replaced; every other hint goes to the wrapped style.
    if (hint == SH_LineEdit_PasswordCharacter) return '*';
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

}  // namespace

void useStarMask(QLineEdit* field) {
  // Each field gets its own style object, parented to the field so it is deleted together with it.
  auto* style = new StarMaskStyle;
  style->setParent(field);
  field->setStyle(style);
}

QString stripCardTrack(const QString& text) {
  // A text framed by ';' and '?' loses both, e.g. ";12345?" gives "12345"; ";?" is returned
  // unchanged because the size must exceed two.
  if (text.size() > 2 && text.startsWith(QLatin1Char(';')) && text.endsWith(QLatin1Char('?')))
    return text.mid(1, text.size() - 2);
  return text;
}

// --- TouchDialog ------------------------------------------------------------

TouchDialog::TouchDialog(QWidget* parent) : QDialog(parent) {
  // With a parent only the parent's window is blocked; a dialog without a parent blocks the whole
  // application.
  setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

QPushButton* TouchDialog::button(const QString& caption) const {
  for (QPushButton* b : findChildren<QPushButton*>())
    if (b->text() == caption || b->objectName() == caption || b->accessibleName() == caption) return b;
  return nullptr;
}

QPushButton* TouchDialog::addButton(const QString& caption, const QString& objectName, QWidget* parent) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(objectName);
  b->setAccessibleName(caption);
  // Buttons never take focus or become default on their own, so a tap leaves focus on the input
  // display and Enter is bound to a button only where setDefault is called.
  b->setAutoDefault(false);
  b->setFocusPolicy(Qt::NoFocus);
  return b;
}

void TouchDialog::showModal() {
  // open() returns at once; the outcome arrives later through finished, which each dialog turns
  // into its Done callback.
  open();
  activateWindow();
}

void TouchDialog::placeBottomRight() {
  // The mode is kept so showEvent can apply it again once the window is mapped.
  placement_ = Placement::BottomRight;
  place();
}

void TouchDialog::placeCentre() {
  placement_ = Placement::Centre;
  place();
}

void TouchDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Placement runs with the geometry known now and again on the next event-loop turn, when the
  // frame size is final.
  place();
  // A window manager adds the frame after the window is mapped.
  QTimer::singleShot(0, this, [this] { place(); });
}

namespace {

// Shrinks w (frame included) to its screen's free area and moves it to the
// point anchor picks for its frame (its place now when none), kept inside.
void placeInsideScreen(QWidget* w, const std::function<QPoint(const QRect& area, const QRect& frame)>& anchor) {
  // Nothing is moved without a screen or while the window is minimized, maximized or full screen.
  QScreen* s = w ? w->screen() : nullptr;
  if (!s || w->isMinimized() || w->isMaximized() || w->isFullScreen()) return;
  const QRect a = s->availableGeometry();
  QRect f = w->frameGeometry();
  // Frame thickness is frame size minus client size, e.g. an 820 x 640 client in an 822 x 670
  // frame gives 2 and 30.
  const int frameW = f.width() - w->width(), frameH = f.height() - w->height();
  if (f.width() > a.width() || f.height() > a.height()) {
    // Only an overflowing size shrinks: with an 800 x 600 area and that frame the client becomes
    // 798 x 570, so the frame is exactly 800 x 600.
    w->resize(std::min(w->width(), a.width() - frameW), std::min(w->height(), a.height() - frameH));
    f = w->frameGeometry();
  }
  QPoint at = anchor ? anchor(a, f) : f.topLeft();
  // QRect::right() is left + width - 1, hence the + 1: area 0..799 and a 300-wide frame allow x up
  // to 500; std::max pins a frame wider than the area to the left edge instead of handing clamp an
  // inverted range.
  at.setX(std::clamp(at.x(), a.left(), std::max(a.left(), a.right() - f.width() + 1)));
  at.setY(std::clamp(at.y(), a.top(), std::max(a.top(), a.bottom() - f.height() + 1)));
  // Moving only on a change avoids a move when the window is already in place.
  if (at != f.topLeft()) w->move(at);
}

}  // namespace

// Without an anchor the window keeps its position and is only pulled inside the area.
void fitInsideScreen(QWidget* w) { placeInsideScreen(w, nullptr); }

void fitInsideScreenSoon(QWidget* w) {
  fitInsideScreen(w);
  // The second pass sees the frame added after mapping; the timer is tied to w, so it does not
  // fire once w is destroyed.
  QTimer::singleShot(0, w, [w] { fitInsideScreen(w); });
}

void TouchDialog::place() {
  // A dialog that never asked for a placement stays where the window manager put it.
  if (placement_ == Placement::None) return;
  const bool bottomRight = placement_ == Placement::BottomRight;
  placeInsideScreen(this, [bottomRight](const QRect& a, const QRect& f) {
    // Bottom-right puts the frame's last pixel on the area's last pixel; centre subtracts half the
    // frame from the area's centre.
    return bottomRight ? QPoint(a.right() - f.width() + 1, a.bottom() - f.height() + 1)
                       : a.center() - QPoint(f.width() / 2, f.height() / 2);
  });
}

// --- KeypadDialog -------------------------------------------------------------

KeypadDialog::KeypadDialog(Kind kind, QWidget* parent) : TouchDialog(parent), kind_(kind) {
  // The object name is what the QDialog#frmNumKey selectors in ShowInput2 match.
  setObjectName(kind == Kind::Numeric ? QStringLiteral("frmNumKey") : QStringLiteral("frmANumKey"));
  auto* v = new QVBoxLayout(this);
  txtDisp_ = new QLineEdit(this);
  txtDisp_->setObjectName(QStringLiteral("txtDisp"));
  txtDisp_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QFont df = txtDisp_->font();
  df.setPointSize(kind == Kind::Numeric ? 20 : 24);
  txtDisp_->setFont(df);
  txtDisp_->setMinimumHeight(56);
  // The numeric display takes no typing; keyPressEvent feeds typed digits, '.' and '-' through
  // press instead.
  txtDisp_->setReadOnly(kind == Kind::Numeric);
  // The stars show only while begin has set Password echo mode.
  useStarMask(txtDisp_);
  // The editable display keeps the focus: its Delete key is the pad's "清除".
  txtDisp_->installEventFilter(this);
  v->addWidget(txtDisp_);

  auto* keys = new QWidget(this);
  auto* g = new QGridLayout(keys);
  g->setSpacing(6);
  if (kind == Kind::AlphaNumeric) {
    // Eight keys a row: keys with little side padding and narrow spacing
    // keep the pad, frame included, inside an 800 x 600 screen.
    setStyleSheet(QStringLiteral("QPushButton#keypad { min-width: 64px; padding: 4px 4px; }"));
    g->setSpacing(4);
    g->setContentsMargins(0, 0, 0, 0);
    v->setContentsMargins(8, 8, 8, 8);
    v->setSpacing(6);
  }
  // A given name is both the accessible name and the key sent to press, so the "←" button sends
  // "BS"; without one the caption is sent.
  auto key = [&](const QString& caption, int r, int c, int cs = 1, const QString& name = QString()) {
    QPushButton* b = addButton(caption, QStringLiteral("keypad"), keys);
    if (!name.isEmpty()) b->setAccessibleName(name);
    g->addWidget(b, r, c, 1, cs);
    const QString k = name.isEmpty() ? caption : name;
    connect(b, &QPushButton::clicked, this, [this, k] { press(k); });
    return b;
  };
  const QString bs = QStringLiteral("←");
  if (kind == Kind::Numeric) {
    // Digits fill rows 0 to 3 of columns 0 to 2; column 3 holds the edit keys and row 4 the wide
    // confirm key.
    const char* rows[4][3] = {{"7", "8", "9"}, {"4", "5", "6"}, {"1", "2", "3"}, {"0", "00", "."}};
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 3; ++c) key(QString::fromLatin1(rows[r][c]), r, c);
    key(bs, 0, 3, 1, QStringLiteral("BS"));
    key(QStringLiteral("清除"), 1, 3);
    // The sign key is laid out but hidden; '-' still reaches press from the keyboard.
    key(QStringLiteral("-"), 2, 3)->setVisible(false);
    key(QStringLiteral("離開"), 3, 3);
    key(QStringLiteral("確定"), 4, 0, 4);
  } else {
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ+-./%");
    // Thirty-one characters at eight a row fill rows 0 to 3, the last row holding seven.
    for (int i = 0; i < letters.size(); ++i) key(letters.mid(i, 1), i / 8, i % 8);
    const QStringList digits{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                             QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8"),
                             QStringLiteral("9"), QStringLiteral("0"), QStringLiteral("00")};
    // The eleven digit keys fill row 4 and columns 0 to 2 of row 5, leaving columns 3 to 7 for the
    // edit keys.
    for (int i = 0; i < digits.size(); ++i) key(digits[i], 4 + i / 8, i % 8);
    key(bs, 5, 3, 1, QStringLiteral("BS"));
    key(QStringLiteral("清除"), 5, 4);
    key(QStringLiteral("離開"), 5, 5);
    key(QStringLiteral("確定"), 5, 6, 2);
  }
  v->addWidget(keys);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("status"));
  v->addWidget(status_);
  connect(this, &QDialog::finished, this, [this](int r) {
    // The callback is moved out and cleared before it runs, so it fires once per showing and a
    // callback that calls begin again keeps its new Done.
    Done d = std::move(done_);
    done_ = nullptr;
    // A pad that is left reports an empty text, whatever the display holds.
    if (d) d(r == QDialog::Accepted, r == QDialog::Accepted ? result() : QString());
  });
}

QString KeypadDialog::result() const {
  const QString t = txtDisp_->text();
  // Only non-password alphanumeric input loses its card framing; a password comes back exactly as
  // typed.
  return kind_ == Kind::AlphaNumeric && !password_ ? stripCardTrack(t) : t;
}

void KeypadDialog::begin(const QString& caption, const QString& status, const QString& def, bool masked, Done done) {
  setWindowTitle(caption);
  status_->setText(status);
  txtDisp_->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
  txtDisp_->setText(def);
  done_ = std::move(done);
  // The size is settled before placement so the bottom-right anchor uses the final frame.
  adjustSize();
  placeBottomRight();
  showModal();
  txtDisp_->setFocus();
}

void KeypadDialog::ShowInput2(const QString& heading, const QString& def, Done done) {
  // Clearing the flag lets result() strip card framing again after an earlier EnterPWD.
  password_ = false;
  if (kind_ == Kind::Numeric) {
    setWindowTitle(heading);
    // A dark blue pad for the guest count, light grey otherwise.
    setStyleSheet(heading == QStringLiteral("輸入客數")
                      ? QStringLiteral("QDialog#frmNumKey { background: #0000C0; } QLabel#status { color: white; }")
                      : QStringLiteral("QDialog#frmNumKey { background: #D4D0C8; } QLabel#status { color: black; }"));
    // On the numeric pad the heading is also the status line; an empty heading gets the default
    // window title.
    begin(heading.isEmpty() ? QStringLiteral("數字輸入視窗") : heading, heading, def, false, std::move(done));
  } else {
    // The alphanumeric pad shows no status text.
    begin(heading.isEmpty() ? QStringLiteral("英文數字輸入視窗") : heading, QString(), def, false, std::move(done));
  }
}

void KeypadDialog::EnterPWD(const QString& def, Done done) {
  // Set before begin so result() returns the password unstripped.
  password_ = true;
  begin(QStringLiteral("密碼輸入視窗"), QStringLiteral("請輸入密碼.."), def, true, std::move(done));
}

void KeypadDialog::press(const QString& key) {
  QString t = txtDisp_->text();
  // Confirm and leave close the pad without touching the text.
  if (key == QStringLiteral("確定")) return accept();
  if (key == QStringLiteral("離開")) return reject();
  if (key == QStringLiteral("清除")) {
    txtDisp_->clear();
  } else if (key == QLatin1String("BS")) {
    t.chop(1);
    txtDisp_->setText(t);
  } else if (key == QLatin1String("-") && kind_ == Kind::Numeric) {
    txtDisp_->setText(t.startsWith(QLatin1Char('-')) ? t.mid(1) : QLatin1Char('-') + t);
  } else {
    txtDisp_->setText(t + key);
  }
  // On the alphanumeric pad focus goes back to the editable display after every key.
  if (kind_ == Kind::AlphaNumeric) txtDisp_->setFocus();
}

bool KeypadDialog::eventFilter(QObject* watched, QEvent* e) {
  // The event is consumed so the line edit does not also delete a character.
  if (watched == txtDisp_ && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Delete) {
    press(QStringLiteral("清除"));
    return true;
  }
  return TouchDialog::eventFilter(watched, e);
}

void KeypadDialog::keyPressEvent(QKeyEvent* e) {
  // Enter and Escape act as the confirm and leave keys; Delete and Backspace map to the clear and
  // "BS" keys.
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return accept();
    case Qt::Key_Escape:
      return reject();
    case Qt::Key_Delete:
      return press(QStringLiteral("清除"));
    case Qt::Key_Backspace:
      return press(QStringLiteral("BS"));
    default:
      break;
  }
  // The numeric display is read-only: typed digits, "." and "-" go through the keys.
  const QString t = e->text();
  // Any other key falls through to the base handler.
  if (kind_ == Kind::Numeric && t.size() == 1 && (t[0].isDigit() || t == QLatin1String(".") || t == QLatin1String("-")))
    return press(t);
  TouchDialog::keyPressEvent(e);
}

// --- SureDialog -----------------------------------------------------------------

SureDialog::SureDialog(QWidget* parent) : TouchDialog(parent) {
  setObjectName(QStringLiteral("frmSure"));
  auto* v = new QVBoxLayout(this);
  message_ = new QLabel(this);
  message_->setObjectName(QStringLiteral("message"));
  message_->setWordWrap(true);
  message_->setAlignment(Qt::AlignCenter);
  QFont mf = message_->font();
  mf.setPointSize(16);
  message_->setFont(mf);
  v->addWidget(message_, 1);
  fgList_ = new QTableWidget(this);
  fgList_->setObjectName(QStringLiteral("fgList"));
  fgList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fgList_->verticalHeader()->setVisible(false);
  fgList_->horizontalHeader()->setStretchLastSection(true);
  v->addWidget(fgList_, 2);
  auto* bar = new QHBoxLayout;
  cmdOption_ = addButton(QStringLiteral("選項"), QStringLiteral("cmdOption"), this);
  cmdOK_ = addButton(QStringLiteral("確定"), QStringLiteral("cmdOK"), this);
  cmdCancel_ = addButton(QStringLiteral("取消"), QStringLiteral("cmdCancel"), this);
  for (QPushButton* b : {cmdOption_, cmdOK_, cmdCancel_}) {
    b->setMinimumSize(140, 56);
    bar->addWidget(b, 1);
  }
  v->addLayout(bar);
  connect(cmdOK_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cmdCancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(cmdOption_, &QPushButton::clicked, this, [this] {
    // The option button accepts with option_ set, so Done gets true for both flags; OK gives true
    // and false.
    option_ = true;
    accept();
  });
  connect(this, &QDialog::finished, this, [this](int r) {
    Done d = std::move(done_);
    done_ = nullptr;
    if (d) d(r == QDialog::Accepted, option_);
  });
}

void SureDialog::SHOWMSG(const QString& message, const QString& title, const Options& o, Done done) {
  option_ = false;
  setWindowTitle(title);
  message_->setText(message);
  // A blank message hides the label so the list and buttons take its space.
  message_->setVisible(!message.trimmed().isEmpty());
  fgList_->clear();
  fgList_->setRowCount(0);
  // The first list row holds the column names; the table shows only with at least one data row and
  // more than one column.
  const bool withList = o.list.size() > 1 && o.list.first().size() > 1;
  // The table is filled whenever any row is given, even when it stays hidden.
  if (!o.list.isEmpty()) {
    const QStringList& names = o.list.first();
    fgList_->setColumnCount(static_cast<int>(names.size()));
    fgList_->setHorizontalHeaderLabels(names);
    fgList_->setRowCount(static_cast<int>(o.list.size()) - 1);
    // Cells past the end of a short row get no item and stay empty.
    for (int r = 1; r < o.list.size(); ++r)
      for (int c = 0; c < o.list[r].size(); ++c) fgList_->setItem(r - 1, c, new QTableWidgetItem(o.list[r][c]));
  }
  fgList_->setVisible(withList);
  cmdOK_->setText(o.okCaption);
  cmdCancel_->setText(o.cancelCaption);
  // returnFlag "N", in any case, hides cancel, leaving a box that can only be confirmed.
  cmdCancel_->setVisible(o.returnFlag.compare(QLatin1String("N"), Qt::CaseInsensitive) != 0);
  cmdOption_->setText(o.optionCaption);
  cmdOption_->setVisible(!o.optionCaption.isEmpty());
  // Designed sizes in twips: 9000 gives 600, so the width is 600; the height is 4200 twips (280
  // px) for a short box without a list, otherwise 5910 twips (394 px).
  resize(std::max(px(9000), 600), !withList && o.shortSize ? px(4200) : px(5910));
  done_ = std::move(done);
  placeCentre();
  // OK is the default button, so Enter confirms.
  cmdOK_->setDefault(true);
  showModal();
}

// --- PickDialog -------------------------------------------------------------------

PickDialog::PickDialog(QWidget* parent) : TouchDialog(parent) {
  setObjectName(QStringLiteral("frmPickF2"));
  setWindowTitle(QStringLiteral("代碼輸入輔助視窗"));
  auto* v = new QVBoxLayout(this);
  fgCode_ = new QTableWidget(0, 2, this);
  fgCode_->setObjectName(QStringLiteral("fgCode"));
  fgCode_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fgCode_->setSelectionBehavior(QAbstractItemView::SelectRows);
  fgCode_->setSelectionMode(QAbstractItemView::SingleSelection);
  fgCode_->verticalHeader()->setVisible(false);
  fgCode_->verticalHeader()->setDefaultSectionSize(44);
  fgCode_->horizontalHeader()->setStretchLastSection(true);
  fgCode_->setColumnWidth(0, 160);
  // The filter lets Enter, Return or Space choose the current row.
  fgCode_->installEventFilter(this);
  v->addWidget(fgCode_, 1);
  QPushButton* cancel = addButton(QStringLiteral("取消"), QStringLiteral("cmdCancel"), this);
  cancel->setMinimumSize(140, 56);
  v->addWidget(cancel, 0, Qt::AlignRight);
  resize(520, 460);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(fgCode_, &QTableWidget::cellClicked, this, [this](int row, int) { pickRow(row); });
  connect(this, &QDialog::finished, this, [this](int r) {
    Done d = std::move(done_);
    done_ = nullptr;
    // PickCode and PickDscp are cleared by PickList and set only by pickRow, so a cancel reports
    // empty texts.
    if (d) d(r == QDialog::Accepted, PickCode, PickDscp);
  });
}

void PickDialog::PickList(const QString& heading1, const QString& heading2, const QList<QStringList>& rows, Done done) {
  PickCode.clear();
  PickDscp.clear();
  fgCode_->setHorizontalHeaderLabels(
      {heading1.isEmpty() ? QStringLiteral("代碼") : heading1, heading2.isEmpty() ? QStringLiteral("說明") : heading2});
  fgCode_->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < rows.size(); ++r)
    for (int c = 0; c < 2; ++c) fgCode_->setItem(r, c, new QTableWidgetItem(rows[r].value(c)));
  // The first row is made current so a key can choose it without a tap.
  if (!rows.isEmpty()) fgCode_->setCurrentCell(0, 0);
  done_ = std::move(done);
  placeBottomRight();
  showModal();
  fgCode_->setFocus();
}

void PickDialog::pickRow(int row) {
  // currentRow() is -1 on an empty table; a row out of range is ignored and the dialog stays open.
  if (row < 0 || row >= fgCode_->rowCount()) return;
  // A cell without an item gives an empty text.
  PickCode = fgCode_->item(row, 0) ? fgCode_->item(row, 0)->text() : QString();
  PickDscp = fgCode_->item(row, 1) ? fgCode_->item(row, 1)->text() : QString();
  accept();
}

bool PickDialog::eventFilter(QObject* o, QEvent* e) {
  if (o == fgCode_ && e->type() == QEvent::KeyPress) {
    const int k = static_cast<QKeyEvent*>(e)->key();
    if (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Space) {
      pickRow(fgCode_->currentRow());
      return true;
    }
  }
  return TouchDialog::eventFilter(o, e);
}

// --- SetParamDialog ---------------------------------------------------------------

SetParamDialog::SetParamDialog(Service& service, QWidget* parent) : TouchDialog(parent), service_(service) {
  setObjectName(QStringLiteral("fmSetParam"));
  setWindowTitle(QStringLiteral("系統設定"));
  auto* g = new QGridLayout(this);
  g->setHorizontalSpacing(12);
  g->setVerticalSpacing(12);
  // Each row pairs a button that opens a numeric pad with a read-only display; the display is
  // handed back through box and the button is returned for connecting.
  auto row = [&](int r, const QString& caption, const QString& name, QLineEdit** box) {
    QPushButton* b = addButton(caption, name, this);
    b->setMinimumSize(220, 56);
    g->addWidget(b, r, 0);
    auto* e = new QLineEdit(this);
    e->setReadOnly(true);
    e->setMinimumHeight(48);
    e->setMinimumWidth(180);
    e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    e->setStyleSheet(QStringLiteral("color: #D00000; font-size: 18pt; font-weight: bold;"));
    g->addWidget(e, r, 1);
    *box = e;
    return b;
  };
  connect(row(0, QStringLiteral("自動傳檔間隔時間"), QStringLiteral("cmdSendDataTime"), &txtSendDataTime_),
          &QPushButton::clicked, this, &SetParamDialog::cmdSendDataTime_Click);
  connect(row(1, QStringLiteral("自動關機時間"), QStringLiteral("cmdShutDown"), &txtShutDownTime_),
          &QPushButton::clicked, this, &SetParamDialog::cmdShutDowm_Click);
  connect(row(2, QStringLiteral("回報IP的時間間隔"), QStringLiteral("cmdEchoCycle"), &txtEchoCycle_),
          &QPushButton::clicked, this, &SetParamDialog::cmdEchoCycle_Click);
  QPushButton* exit = addButton(QStringLiteral("離開"), QStringLiteral("cmdExit"), this);
  exit->setMinimumSize(140, 56);
  g->addWidget(exit, 3, 1, Qt::AlignRight);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("status"));
  status_->setFrameShape(QFrame::StyledPanel);
  status_->setMinimumHeight(32);
  g->addWidget(status_, 4, 0, 1, 2);
  // Leaving accepts; values were already written as each pad closed, so nothing is saved here.
  connect(exit, &QPushButton::clicked, this, &QDialog::accept);
  connect(this, &QDialog::finished, this, [this](int) {
    auto d = std::move(done_);
    done_ = nullptr;
    // The callback takes no arguments and runs once, whether the dialog was left or closed.
    if (d) d();
  });
}

void SetParamDialog::write(const QString& key, const QString& value) {
  // Every setting of this dialog lives in the PARAM section.
  service_.writeIni(QStringLiteral("PARAM"), key, value);
}

void SetParamDialog::ShowForm(std::function<void()> done) {
  QString shut = service_.readIni(QStringLiteral("PARAM"), QStringLiteral("ShutDownTime"));
  // Colons are removed before checking, so "22:30" and "2230" are both checked as "2230"; the
  // stored text is shown as it was.
  QString digits = QString(shut).remove(QLatin1Char(':'));
  QString msg;
  if (CheckTime(digits, &msg, true)) {
    txtShutDownTime_->setText(shut);
  } else {
    txtShutDownTime_->clear();
    // A stored time that fails the check is erased from the settings, not only from the display.
    write(QStringLiteral("ShutDownTime"), QString());
  }
  // The transfer interval is shown as stored, without a check.
  txtSendDataTime_->setText(service_.readIni(QStringLiteral("PARAM"), QStringLiteral("SendDataTime")));
  int echo = service_.readIni(QStringLiteral("PARAM"), QStringLiteral("EchoCycle")).trimmed().toInt();
  // toInt gives 0 for missing or non-numeric text, so those and negative values show 3600; the
  // default is not written back.
  if (echo <= 0) echo = 3600;
  txtEchoCycle_->setText(QString::number(echo));
  status_->clear();
  done_ = std::move(done);
  adjustSize();
  placeCentre();
  showModal();
}

void SetParamDialog::cmdSendDataTime_Click() {
  auto* pad = new KeypadDialog(KeypadDialog::Kind::Numeric, this);
  // Each pad is deleted when it closes, so every click builds a fresh one.
  pad->setAttribute(Qt::WA_DeleteOnClose);
  pad->ShowInput2(QStringLiteral("自動傳檔的間隔秒數"), QString(), [this](bool ok, const QString& text) {
    // Leaving the pad keeps the current value.
    if (!ok) return;
    const QString t = text.trimmed();
    // An empty entry clears the setting.
    if (t.isEmpty()) {
      txtSendDataTime_->clear();
      write(QStringLiteral("SendDataTime"), QString());
      return;
    }
    bool num = false;
    const double v = t.toDouble(&num);
    // Text that is not a number, or under 600 seconds, is refused with a short box that only
    // confirms and has no callback; the old value stays.
    if (!num || v < 600) {
      auto* box = new SureDialog(this);
      box->setAttribute(Qt::WA_DeleteOnClose);
      SureDialog::Options o;
      o.returnFlag = QStringLiteral("N");
      o.shortSize = true;
      box->SHOWMSG(QStringLiteral("自動傳檔的間隔需大於十分鐘以上(600)"), QStringLiteral("訊息視窗"), o, nullptr);
      return;
    }
    // The number is rewritten in its shortest form, e.g. "900.0" is stored as "900".
    const QString value = QString::number(v, 'g', 15);
    txtSendDataTime_->setText(value);
    write(QStringLiteral("SendDataTime"), value);
  });
}

void SetParamDialog::cmdShutDowm_Click() {
  auto* pad = new KeypadDialog(KeypadDialog::Kind::Numeric, this);
  pad->setAttribute(Qt::WA_DeleteOnClose);
  pad->ShowInput2(QStringLiteral("關機時間(四碼數字)"), QString(), [this](bool ok, const QString& text) {
    QString t = text.trimmed();
    // Unlike the other two settings, leaving the pad here also clears the shutdown time.
    if (!ok || t.isEmpty()) {
      txtShutDownTime_->clear();
      write(QStringLiteral("ShutDownTime"), QString());
      return;
    }
    QString msg;
    // A time that fails CheckTime keeps the old value and shows CheckTime's message in the status
    // line.
    if (!CheckTime(t, &msg, false)) {
      status_->setText(msg);
      return;
    }
    status_->clear();
    txtShutDownTime_->setText(t);
    // The time is stored as typed, without a colon; ShowForm strips colons before checking anyway.
    write(QStringLiteral("ShutDownTime"), t);
  });
}

void SetParamDialog::cmdEchoCycle_Click() {
  auto* pad = new KeypadDialog(KeypadDialog::Kind::Numeric, this);
  pad->setAttribute(Qt::WA_DeleteOnClose);
  pad->ShowInput2(QStringLiteral("自動回報IP的時間"), QString(), [this](bool ok, const QString& text) {
    // Leaving the pad keeps the current value.
    if (!ok) return;
    bool num = false;
    const double v = text.trimmed().toDouble(&num);
    // Text that is not a positive number becomes 3600; a fraction is cut off, e.g. 90.7 is stored
    // as 90.
    const QString value = !num || v <= 0 ? QStringLiteral("3600") : QString::number(static_cast<long long>(v));
    txtEchoCycle_->setText(value);
    write(QStringLiteral("EchoCycle"), value);
  });
}

}  // namespace qz::ui
