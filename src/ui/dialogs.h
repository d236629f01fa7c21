#pragma once
// The operator dialogs, sized for a touch screen: the numeric keypad
// (frmNumKey), the alphanumeric keypad with card swipes and passwords
// (frmANumKey), the message box with up to three buttons and a list (frmSure),
// the two-column pick list (frmPickF2) and the settings dialog (fmSetParam).
//
// Loop-only. Every dialog is modal to its window but opens without waiting
// (QDialog::open): the caller passes what to do with the answer, and the one
// event loop keeps answering terminals, printing and running the exchange
// while a dialog is on screen.
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace qz {

class Service;

namespace ui {

// Shrinks a shown top-level window (its frame included) to the available
// area of its screen and moves it inside, so it is whole on a small panel.
// Call after it is shown; a window manager adds the frame a moment later,
// so call again then (fitInsideScreenSoon does both).
void fitInsideScreen(QWidget* w);
void fitInsideScreenSoon(QWidget* w);

// Base of the dialogs: touch-sized fonts, modal to the parent window, the
// answer handed to a callback once.
class TouchDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TouchDialog(QWidget* parent);
  // The button with this caption (keys, commands), for the window and tests.
  QPushButton* button(const QString& caption) const;

 protected:
  // Shows the dialog without a nested event loop.
  void showModal();
  // Where the dialog goes on its screen: set before it is shown, applied
  // again once it is shown (its window frame known), always inside the
  // screen's available area (a dialog taller or wider than it is shrunk).
  void placeBottomRight();
  void placeCentre();
  QPushButton* addButton(const QString& caption, const QString& objectName, QWidget* parent);
  void showEvent(QShowEvent* e) override;

 private:
  enum class Placement { None, BottomRight, Centre };
  void place();
  Placement placement_ = Placement::None;
};

// frmNumKey and frmANumKey: one keypad class, numeric or alphanumeric.
class KeypadDialog : public TouchDialog {
  Q_OBJECT
 public:
  enum class Kind { Numeric, AlphaNumeric };
  using Done = std::function<void(bool ok, const QString& text)>;

  KeypadDialog(Kind kind, QWidget* parent);
  // ShowInput2: the caption and status line from the heading, the display
  // starting with def. Alphanumeric entries lose the ';' and '?' of a card
  // track read by a keyboard-wedge reader.
  void ShowInput2(const QString& heading, const QString& def, Done done);
  // EnterPWD (alphanumeric): the display masked, no card-track stripping.
  void EnterPWD(const QString& def, Done done);

  Kind kind() const { return kind_; }
  QLineEdit* display() const { return txtDisp_; }
  QLabel* statusLine() const { return status_; }
  // What confirming now would return.
  QString result() const;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void press(const QString& key);
  void begin(const QString& caption, const QString& status, const QString& def, bool masked, Done done);

  Kind kind_;
  bool password_ = false;
  QLineEdit* txtDisp_;
  QLabel* status_;
  Done done_;
};

// Strips the start and end sentinels of a card track (";12345?" -> "12345").
QString stripCardTrack(const QString& text);

// frmSure: a message, an optional list, "選項" / "確定" / "取消".
class SureDialog : public TouchDialog {
  Q_OBJECT
 public:
  using Done = std::function<void(bool ok, bool option)>;
  struct Options {
    QString returnFlag;       // "N" hides the Cancel button
    QList<QStringList> list;  // first row: field names
    QString okCaption = QStringLiteral("確定");
    QString cancelCaption = QStringLiteral("取消");
    bool shortSize = false;
    QString optionCaption;  // shown only when not empty
  };
  explicit SureDialog(QWidget* parent);
  void SHOWMSG(const QString& message, const QString& title, const Options& options, Done done);
  QLabel* messageLabel() const { return message_; }
  QTableWidget* list() const { return fgList_; }
  bool option() const { return option_; }

 private:
  QLabel* message_;
  QTableWidget* fgList_;
  QPushButton *cmdOption_, *cmdOK_, *cmdCancel_;
  bool option_ = false;
  Done done_;
};

// frmPickF2: pick one row of (code, description).
class PickDialog : public TouchDialog {
  Q_OBJECT
 public:
  using Done = std::function<void(bool ok, const QString& code, const QString& dscp)>;
  explicit PickDialog(QWidget* parent);
  void PickList(const QString& heading1, const QString& heading2, const QList<QStringList>& rows, Done done);
  QTableWidget* grid() const { return fgCode_; }
  QString PickCode, PickDscp;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void pickRow(int row);
  QTableWidget* fgCode_;
  Done done_;
};

// fmSetParam: the exchange interval, the shut-down time and the IP echo
// cycle, written to [PARAM] of the service INI.
class SetParamDialog : public TouchDialog {
  Q_OBJECT
 public:
  SetParamDialog(Service& service, QWidget* parent);
  // Reads the three keys, shows the dialog; done runs when it closes.
  void ShowForm(std::function<void()> done);
  QLineEdit* txtSendDataTime() const { return txtSendDataTime_; }
  QLineEdit* txtShutDownTime() const { return txtShutDownTime_; }
  QLineEdit* txtEchoCycle() const { return txtEchoCycle_; }
  QLabel* statusLine() const { return status_; }

 private:
  void cmdSendDataTime_Click();
  void cmdShutDowm_Click();
  void cmdEchoCycle_Click();
  void write(const QString& key, const QString& value);

  Service& service_;
  QLineEdit *txtSendDataTime_, *txtShutDownTime_, *txtEchoCycle_;
  QLabel* status_;
  std::function<void()> done_;
};

// The application style for a touch screen (fonts, button sizes).
void applyTouchStyle();
// Password fields mask with "*": the style hint is given by a style of the
// field's own, as a style sheet property does not reach it under the
// application's style sheet.
void useStarMask(QLineEdit* field);

}  // namespace ui
}  // namespace qz
