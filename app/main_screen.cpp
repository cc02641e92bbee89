#include "main_screen.h"

#include <QDragEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QSaveFile>
#include <QShortcut>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include "app_state.h"
#include "code_edit.h"
#include "convert/actions.h"
#include "convert/output_format.h"
#include "dialogs.h"
#include "external_data_screen.h"
#include "file_loader.h"
#include "icons.h"
#include "output_pipeline.h"
#include "palette.h"
#include "preferences.h"
#include "input_pane.h"
#include "output_pane.h"
#include "preferences_dialog.h"
#include "utils.h"

namespace orvane {
namespace {

// Reports presses and releases of the divider. Only the left button drags
// it, so other buttons leave the state alone.
class DividerHandle : public QSplitterHandle {
 public:
  DividerHandle(Qt::Orientation o, QSplitter* parent, ViewState* viewState)
      : QSplitterHandle(o, parent), viewState_(viewState) {
    setMouseTracking(true);  // moves without a button reach mouseMoveEvent
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) viewState_->setMovingDivider(true);
    QSplitterHandle::mousePressEvent(event);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    QSplitterHandle::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton) viewState_->setMovingDivider(false);
  }
  // A release that went elsewhere (the window lost the mouse mid-drag) must
  // not leave the drag standing: the next move without the button ends it.
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!(event->buttons() & Qt::LeftButton) && viewState_->movingDivider()) viewState_->setMovingDivider(false);
    QSplitterHandle::mouseMoveEvent(event);
  }

 private:
  ViewState* viewState_;
};

class Divider : public QSplitter {
 public:
  Divider(ViewState* viewState, QWidget* parent) : QSplitter(Qt::Horizontal, parent), viewState_(viewState) {}

 protected:
  QSplitterHandle* createHandle() override { return new DividerHandle(orientation(), this, viewState_); }

 private:
  ViewState* viewState_;
};

QToolButton* toolButton(QWidget* parent, const QString& name, const QString& text,
                        const QString& tip) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setText(text);
  b->setToolTip(tip);
  b->setAutoRaise(true);
  b->setCursor(Qt::PointingHandCursor);
  b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  b->setIconSize(QSize(18, 18));
  b->setMinimumHeight(32);
  return b;
}

}  // namespace

MainScreen::MainScreen(AppContext ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
  setObjectName("WayScreen");
  setAcceptDrops(true);
  pipeline_ = new OutputPipeline(ctx_.worker);
  loader_ = new FileLoader(this);
  input_ = new InputPane(ctx_, this);
  pipeline_->setInput(input_);
  pipeline_->setQueryLimits(PreferencesDialog::queryLimits(ctx_.prefs));
  output_ = new OutputPane(ctx_, pipeline_, this);
  // A child after the panes, so it outlives them (children go in order).
  pipeline_->setParent(this);
  splitter_ = new Divider(ctx_.viewState, this);
  splitter_->setObjectName("divider");
  splitter_->setHandleWidth(6);
  splitter_->setChildrenCollapsible(false);
  splitter_->addWidget(input_);
  splitter_->addWidget(output_);
  splitter_->setStretchFactor(0, 1);
  splitter_->setStretchFactor(1, 1);
  input_->setMinimumWidth(260);
  output_->setMinimumWidth(420);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(buildToolbar());
  layout->addWidget(splitter_, 1);

  for (TextPane* pane : std::initializer_list<TextPane*>{input_, output_}) {
    connect(pane, &TextPane::dataSource, this,
            [this](const QString& source, bool fetched) { nextSource_ = {source, fetched}; });
    connect(pane, &TextPane::fileChosen, this, &MainScreen::openFile);
  }
  // A cleared input holds nothing from the file or URL any more, and a file
  // still being read does not come in after it.
  for (auto* clear : input_->findChildren<QToolButton*>("actionClear")) {
    connect(clear, &QToolButton::clicked, this, [this] {
      loader_->cancel();
      showSource(QString());
    });
  }
  connect(loader_, &FileLoader::started, this, [this](const QString& path, qint64 size) {
    input_->setLoadingNote(QString("Opening %1 (%2)\u2026").arg(QFileInfo(path).fileName(), byteSizeText(size)));
  });
  connect(loader_, &FileLoader::ended, this, [this] { input_->setLoadingNote(QString()); });
  connect(loader_, &FileLoader::loaded, this, [this](const QString& path, const LoadedText& text) {
    nextSource_ = {path, false};
    loadText(text);
  });
  connect(loader_, &FileLoader::failed, this,
          [](const QString&, const QString& reason) { Utils::overlayAlertMessage(reason); });
  connect(input_, &TextPane::dataLoaded, this, &MainScreen::loadBytes);
  connect(output_, &TextPane::dataLoaded, this, &MainScreen::loadBytes);
  connect(ctx_.theme, &AppTheme::modeChanged, this, &MainScreen::applyTheme);
  connect(ctx_.viewState, &ViewState::actionChanged, this, &MainScreen::showSelectedFormat);
  applyTheme();
  showSelectedFormat();
}

void MainScreen::showSelectedFormat() {
  for (const OutputFormat& format : outputFormats()) {
    if (auto* b = findChild<QToolButton*>(QString::fromUtf8(format.buttonName))) {
      b->setChecked(ctx_.viewState->action() == format.action);
    }
  }
}

QWidget* MainScreen::buildToolbar() {
  auto* bar = new QWidget(this);
  bar->setObjectName("toolbar");
  bar->setFixedHeight(48);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(10, 6, 10, 6);
  row->setSpacing(4);
  auto* save = toolButton(bar, "save", "Save", "Save the output to a file");
  auto* load = toolButton(bar, "loadData", "Open", "Open a file or fetch a URL");
  themeButton_ = toolButton(bar, "themeMode", QString(), "Switch between light and dark");
  auto* help = toolButton(bar, "help", QString(), "JSONata quick reference");
  auto* version = toolButton(bar, "version", QString(), "About Orvane");
  auto* preferences = toolButton(bar, "preferences", QString(), "Preferences");
  row->addWidget(load);
  row->addWidget(save);
  auto* gap = new QFrame(bar);
  gap->setFrameShape(QFrame::VLine);
  gap->setObjectName("toolbarSeparator");
  row->addSpacing(6);
  row->addWidget(gap);
  row->addSpacing(6);
  for (const OutputFormat& format : outputFormats()) {
    auto* b = toolButton(bar, QString::fromUtf8(format.buttonName), QString::fromUtf8(format.label),
                         QString::fromUtf8(format.tip));
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setProperty("formatButton", true);
    // Checked while its format is on show (a press that fails leaves it).
    b->setCheckable(true);
    connect(b, &QToolButton::clicked, this, &MainScreen::showSelectedFormat);
    connect(b, &QToolButton::clicked, this, [this, action = format.action] { actionFormat(action); });
    row->addWidget(b);
  }
  row->addStretch(1);
  auto* title = new QLabel("Orvane", bar);
  title->setObjectName("appTitle");
  row->addWidget(title);
  row->addStretch(1);
  row->addWidget(themeButton_);
  row->addWidget(preferences);
  row->addWidget(help);
  row->addWidget(version);
  connect(save, &QToolButton::clicked, this, &MainScreen::actionSave);
  connect(load, &QToolButton::clicked, this, &MainScreen::actionLoadData);
  connect(themeButton_, &QToolButton::clicked, this, &MainScreen::actionThemeMode);
  connect(help, &QToolButton::clicked, this, [this] { HelpDialog::open(window()); });
  connect(version, &QToolButton::clicked, this, [this] { VersionDialog::open(window()); });
  connect(preferences, &QToolButton::clicked, this, [this] {
    auto* dialog = PreferencesDialog::open(ctx_.prefs, window());
    connect(dialog, &QDialog::accepted, this,
            [this] { pipeline_->setQueryLimits(PreferencesDialog::queryLimits(ctx_.prefs)); });
  });
  // The platform's usual keys for opening, saving and help.
  const std::pair<QToolButton*, QKeySequence::StandardKey> keys[] = {
      {load, QKeySequence::Open}, {save, QKeySequence::Save}, {help, QKeySequence::HelpContents}};
  for (const auto& [button, key] : keys) {
    auto* shortcut = new QShortcut(QKeySequence(key), this);
    connect(shortcut, &QShortcut::activated, button, &QToolButton::click);
    button->setToolTip(button->toolTip() + " (" + QKeySequence(key).toString(QKeySequence::NativeText) + ")");
  }
  return bar;
}

void MainScreen::applyTheme() {
  bool dark = ctx_.theme->mode() == ThemeMode::dark;
  QColor color = colour(ColourRole::icon, ctx_.theme->mode());
  auto icon = [&](const char* name, Icons::Kind kind) {
    if (auto* b = findChild<QToolButton*>(name)) b->setIcon(Icons::make(kind, color));
  };
  icon("loadData", Icons::Folder);
  icon("save", Icons::Save);
  icon("help", Icons::Help);
  icon("version", Icons::Info);
  icon("preferences", Icons::Settings);
  themeButton_->setIcon(Icons::make(dark ? Icons::Sun : Icons::Moon, color));
}

void MainScreen::actionFormat(ActionButton action) {
  const OutputFormat* format = outputFormat(action);
  if (!format) return;
  Utils::log("WayScreen", QString::fromUtf8(format->logText));
  if (format->resetsProgress) {
    double p = ctx_.viewState->processing();
    if (p > 0 && p < 100) ctx_.viewState->setProcessing(0);
  }
  showInFormat(action);
}

void MainScreen::showInFormat(ActionButton action) {
  output_->withInputData([this, action](const Value& data) {
    if (!data.isUndefined()) {
      ctx_.viewState->setAction(action);
    } else {
      output_->setText(QString());
      Utils::overlayWarnMessage(QString::fromUtf8(kInvalidJsonText.data(), kInvalidJsonText.size()));
      // The reader's place follows the notice, and the input shows it.
      input_->locateJsonProblem();
    }
  });
}

void MainScreen::actionBeautify() { actionFormat(ActionButton::beautify); }
void MainScreen::actionCompact() { actionFormat(ActionButton::compact); }
void MainScreen::actionToXml() { actionFormat(ActionButton::xml); }

void MainScreen::actionSave() {
  const ActionButton action = ctx_.viewState->action();
  const QByteArray bytes = output_->utf8Text();
  if (bytes.isEmpty()) {
    Utils::overlayWarnMessage(QString::fromUtf8(kEmptyData.data(), kEmptyData.size()));
    return;
  }
  const OutputFormat& format = savedFormat(action);
  const QString suggested = QString::fromUtf8(format.saveName);
  QString path;
  if (saveDialog_) {
    path = saveDialog_(suggested);
  } else {
    path = QFileDialog::getSaveFileName(window(), "Save Output", suggested, QString::fromUtf8(format.fileFilter));
  }
  if (path.isEmpty()) return;
  // A write that fails is the user's business (full disk, no permission):
  // it is reported with its reason, the output stays as it is and so does
  // the file it would have replaced. Unbuffered, because QSaveFile's commit
  // overlooks a failure of the buffered data's final flush and would put
  // the short copy in the file's place.
  // A saved text ends with a line break, as text files do.
  const bool lineEnd = !bytes.endsWith('\n');
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(bytes) != bytes.size() ||
      (lineEnd && file.write("\n", 1) != 1) || !file.flush() || !file.commit()) {
    Utils::overlayAlertMessage(QString("Could not save %1: %2").arg(path, file.errorString()));
    return;
  }
  Utils::log("WayScreen", "saved " + path);
}

void MainScreen::actionThemeMode() {
  ThemeMode next = ctx_.theme->mode() == ThemeMode::dark ? ThemeMode::light : ThemeMode::dark;
  ctx_.theme->setMode(next);
  ctx_.prefs->setString("themeMode", AppTheme::modeName(next));
  ctx_.prefs->sync();
}

void MainScreen::actionLoadData() { input_->actionOpen(); }

void MainScreen::loadData(const QString& text) {
  input_->setText(text);
  showSource(QString());
  ctx_.viewState->setAction(ActionButton::none);
}

// A load (file, drop, fetch) drops the format and the query result of the
// old document; while a format was on show, the new document is shown in it
// (or, when it is not JSON, the output is cleared and the notice says so),
// so the output and Save never hold the previous document beside the new.
void MainScreen::loadBytes(QByteArray bytes) { loadText(LoadedText::prepare(std::move(bytes))); }

void MainScreen::loadText(const LoadedText& text) {
  loader_->cancel();
  const ActionButton shown = ctx_.viewState->action();
  const auto [source, fetched] = std::exchange(nextSource_, {});
  input_->setLoaded(text);
  showSource(source);
  ctx_.viewState->setAction(ActionButton::none);
  if (isFormat(shown)) {
    showInFormat(shown);
  } else if (fetched) {
    // Servers answer with pages and error texts too: said at once.
    input_->locateJsonProblem(QString("The body fetched from %1 is not JSON").arg(source));
  }
}

// The window title names what the input pane holds.
void MainScreen::showSource(const QString& source) {
  QString name = source;
  if (!source.isEmpty() && !source.contains("://")) name = QFileInfo(source).fileName();
  window()->setWindowTitle(name.isEmpty() ? QString("Orvane") : name + QString(" — Orvane"));
}

bool MainScreen::openFile(const QString& path) {
  QString error;
  if (!loader_->load(path, &error)) {
    Utils::overlayAlertMessage(error);
    return false;
  }
  return true;
}

bool MainScreen::loading() const { return loader_->loading(); }

void MainScreen::dragEnterEvent(QDragEnterEvent* event) {
  // Files only: a link from a browser cannot be opened by a drop.
  for (const QUrl& url : event->mimeData()->urls()) {
    if (url.isLocalFile()) {
      event->acceptProposedAction();
      return;
    }
  }
}

void MainScreen::dropEvent(QDropEvent* event) {
  for (const QUrl& url : event->mimeData()->urls()) {
    if (url.isLocalFile()) {
      event->acceptProposedAction();
      openFile(url.toLocalFile());
      return;
    }
  }
}

}  // namespace orvane
