// The help dialog (a JSONata quick reference with examples) and the version
// dialog (version and build number of this build).
//
//   HelpDialog::open(window);       // non-blocking, deletes itself on close;
//                                   // raises the one already open
//   VersionDialog::open(window);
#pragma once

#include <QDialog>

namespace orvane {

class HelpDialog : public QDialog {
  Q_OBJECT
 public:
  explicit HelpDialog(QWidget* parent = nullptr);
  static HelpDialog* open(QWidget* parent);
  static QString referenceHtml();
};

class VersionDialog : public QDialog {
  Q_OBJECT
 public:
  explicit VersionDialog(QWidget* parent = nullptr);
  static VersionDialog* open(QWidget* parent);
  static QString version();
  static QString buildNumber();
};

}  // namespace orvane
