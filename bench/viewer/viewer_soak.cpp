// Soak of the viewer window on the offscreen platform: for a bounded time it
// does what a restless user would, at random and without waiting for the
// window to settle in between: valid and broken documents pasted and
// loaded from files and URLs, format switches, queries good and bad, the
// tree view with Expand and Collapse All, find, theme and line-number
// toggles, typing, and Cancel at random moments. The URLs go to a server in
// this process on 127.0.0.1 that answers slowly, with errors and with
// bodies cut short.
//
//   viewer_soak [--minutes 5] [--seed 1]
//
// It passes (exit status 0) when nothing crashed, the event loop never went
// a second without answering, every operation that must fail showed a
// notice, and the input text changed only by the soak's own edits and
// loads. It prints the operations done per kind and the longest stall.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QNetworkProxy>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <sys/stat.h>

#include "app_state.h"
#include "code_edit.h"
#include "evaluation_worker.h"
#include "external_data_screen.h"
#include "find_bar.h"
#include "json_tree.h"
#include "main_window.h"
#include "notices.h"
#include "preferences.h"
#include "input_pane.h"
#include "output_pane.h"
#include "utils.h"
#include "main_screen.h"

namespace {

using Random = std::mt19937;

int pick(Random& random, int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

// A random JSON document of about `budget` values, with the awkward parts:
// escapes, non-ASCII text, deep nesting, long strings, odd numbers.
void document(Random& random, int depth, int& budget, QByteArray& out) {
  --budget;
  const int kind = depth > 12 || budget <= 0 ? 2 + pick(random, 4) : pick(random, 6);
  switch (kind) {
    case 0:
    case 1: {
      const bool array = kind == 0;
      out += array ? '[' : '{';
      const int items = pick(random, depth < 2 ? 40 : 6);
      for (int i = 0; i < items && budget > 0; ++i) {
        if (i) out += ',';
        if (!array) out += "\"k" + QByteArray::number(pick(random, 50)) + (pick(random, 9) ? "" : " \\\"q\\\" <b>") + "\":";
        document(random, depth + 1, budget, out);
      }
      out += array ? ']' : '}';
      break;
    }
    case 2: {
      static const char* const texts[] = {"caf\xC3\xA9", "line\\nbreak", "tab\\t", "\\u00e9\\ud83d\\ude00",
                                          "<b>bold</b>", "", "a`b", "$x"};
      out += '"';
      out += texts[pick(random, 8)];
      if (!pick(random, 30)) out += QByteArray(pick(random, 5000), 'x');
      out += '"';
      break;
    }
    case 3: {
      static const char* const numbers[] = {"0", "-1", "1.5", "1e300", "-0", "12345678901234567890", "3.14e-10"};
      out += numbers[pick(random, 7)];
      break;
    }
    case 4: out += pick(random, 2) ? "true" : "false"; break;
    default: out += "null"; break;
  }
}

QByteArray randomDocument(Random& random) {
  // Mostly small; now and then a middle-size or a large one.
  const int sizes[] = {5, 50, 500, 5000, 60000, 400000};
  int budget = sizes[std::min(5, pick(random, 8))];
  QByteArray out;
  document(random, 0, budget, out);
  return out;
}

QByteArray broken(Random& random, QByteArray text) {
  if (text.isEmpty()) return "{";
  switch (pick(random, 4)) {
    case 0: return text.left(pick(random, int(text.size())));
    case 1: return text.insert(pick(random, int(text.size())), ",,");
    case 2: return text + " trailing";
    default: return "{\"a\": " + text;
  }
}

const char* const kGoodQueries[] = {
    "$", "$count($)", "k1", "*.k2", "**.k3", "$keys($)", "$string($)", "[$][0]", "$type($)",
    "$sort($keys($))", "$count(**)", "$[0]", "$sum([1..1000])", "[1..300000]", "$map([1..50000], function($v){$v*2})",
    "$reverse($)", "$.*[$type($) = 'number']", "$length($string($))",
};
const char* const kBadQueries[] = {
    "$count(", "a.b[", "**)", "$nofunction(1)", "\"unterminated", "[1..", "$number(\"abc\")", "1 +", "a ~> ", "$$$",
};

// Answers GETs: /doc (a document), /slow (the document in pieces over
// about two seconds), /error (HTTP 500 with markup in the reason),
// /cut (shorter than its Content-Length), /chunks (a chunked body cut
// off), /text (not JSON).
class SoakServer : public QObject {
 public:
  explicit SoakServer(Random& random) : random_(random) {
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  QString url(const QString& path) const {
    return QString("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
  }
  QByteArray lastBody;

 private:
  void serve(QTcpSocket* socket) {
    QByteArray request = socket->readAll();
    if (!request.contains("\r\n\r\n")) return;
    const QByteArray path = request.split(' ').value(1);
    QPointer<QTcpSocket> guard(socket);
    auto send = [guard](const QByteArray& bytes, bool close) {
      if (!guard) return;
      guard->write(bytes);
      guard->flush();
      if (close) guard->disconnectFromHost();
    };
    const QByteArray body = randomDocument(random_);
    const QByteArray length = "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (path == "/doc") {
      lastBody = body;
      send("HTTP/1.1 200 OK\r\n" + length + "Connection: close\r\n\r\n" + body, true);
    } else if (path == "/slow") {
      lastBody = body;
      send("HTTP/1.1 200 OK\r\n" + length + "Connection: close\r\n\r\n", false);
      const int pieces = 8;
      for (int i = 0; i < pieces; ++i) {
        const qsizetype from = body.size() * i / pieces, to = body.size() * (i + 1) / pieces;
        QTimer::singleShot(250 * (i + 1), this, [send, piece = body.mid(from, to - from), last = i == pieces - 1] {
          send(piece, last);
        });
      }
    } else if (path == "/error") {
      send("HTTP/1.1 500 <b>Broken</b>\r\nContent-Length: 5\r\nConnection: close\r\n\r\noops!", true);
    } else if (path == "/cut") {
      send("HTTP/1.1 200 OK\r\n" + length + "Connection: close\r\n\r\n" + body.left(body.size() / 2), true);
    } else if (path == "/chunks") {
      send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n5\r\n[1,2,\r\n", true);
    } else {
      lastBody = "not json at all";
      send("HTTP/1.1 200 OK\r\nContent-Length: 15\r\nConnection: close\r\n\r\nnot json at all", true);
    }
  }

  Random& random_;
  QTcpServer server_;
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  double minutes = 5;
  unsigned seed = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const QString flag = argv[i];
    if (flag == "--minutes") minutes = QString(argv[i + 1]).toDouble();
    if (flag == "--seed") seed = QString(argv[i + 1]).toUInt();
  }
  Random random(seed);
  QTemporaryDir dir;

  using namespace orvane;
  Preferences::setPrefix(kPreferencesPrefix);
  Preferences prefs(dir.filePath("prefs.ini"));
  std::unique_ptr<AppProvider> root = buildProvider(&prefs);
  root->app()->showWhenReady();
  MainScreen* screen = root->app()->home();
  InputPane* in = screen->inputPane();
  OutputPane* out = screen->outputPane();
  SoakServer server(random);
  const QString fifo = dir.filePath("pipe.json");
  ::mkfifo(QFile::encodeName(fifo).constData(), 0600);

  int notices = 0;
  QObject::connect(root->app()->notices(), &NoticeOverlay::noticeShown, [&] { ++notices; });

  // The input as the soak's own actions left it.
  QString expected = in->text();
  std::map<std::string, long> done;
  long violations = 0;
  auto violation = [&](const std::string& what) {
    ++violations;
    std::printf("VIOLATION: %s\n", what.c_str());
    std::fflush(stdout);
  };

  // The stall monitor: the longest gap between ticks of a 5 ms timer.
  QElapsedTimer clock;
  clock.start();
  qint64 lastTick = 0, longest = 0, worst = 0;
  QTimer monitor;
  monitor.setInterval(5);
  QObject::connect(&monitor, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    longest = std::max(longest, now - lastTick);
    lastTick = now;
  });
  monitor.start();
  auto run = [&](int ms) {
    QElapsedTimer t;
    t.start();
    do QApplication::processEvents(QEventLoop::AllEvents, 5);
    while (t.elapsed() < ms);
  };
  // Lets the window finish what it is doing (bounded), for the checks.
  auto settle = [&] {
    QElapsedTimer t;
    t.start();
    while ((screen->loading() || out->busy() || root->context().worker->busy() || in->edit()->filling() || out->edit()->filling()) &&
           t.elapsed() < 60000) {
      QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    run(20);
  };
  // Runs `op`, settles, and checks that a failure it must cause was shown.
  auto mustFail = [&](const std::string& name, const std::function<void()>& op) {
    const int before = notices;
    op();
    settle();
    if (notices == before) {
      violation(std::string(name) + ": a failure without a notice (" +
                root->app()->notices()->texts().join(" | ").toStdString() + "; " + out->queryError().toStdString() + ")");
    }
  };
  auto type = [&](CodeEdit* edit, int keys) {
    edit->setFocus();
    for (int i = 0; i < keys; ++i) {
      const QString text(QChar('a' + pick(random, 26)));
      QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, text);
      QApplication::sendEvent(edit, &press);
    }
  };

  ExternalDataScreen fetcher(root->app());
  QObject::connect(&fetcher, &ExternalDataScreen::dataReady, [&](const QByteArray& bytes) {
    expected = QString::fromUtf8(bytes);
    screen->loadBytes(bytes);
  });

  std::string current;  // the operation under way, for the report of a stall
  auto note = [&](const std::string& name) {
    current = name;
    done[name]++;
  };
  const qint64 end = qint64(minutes * 60000);
  long operations = 0;
  while (clock.elapsed() < end) {
    const int op = pick(random, 20);
    ++operations;
    switch (op) {
      case 0:
      case 1: {
        QByteArray text = randomDocument(random);
        if (op == 1) text = broken(random, text);
        expected = QString::fromUtf8(text);
        screen->loadData(expected);
        note(op ? "paste broken document" : "paste document");
        break;
      }
      case 2:
      case 3:
      case 4: {
        void (MainScreen::*actions[])() = {&MainScreen::actionBeautify, &MainScreen::actionCompact,
                                          &MainScreen::actionToXml};
        settle();
        const bool invalid = Utils::isJson(in->text()).isUndefined();
        if (invalid) {
          mustFail("format of a broken document", [&] { (screen->*actions[op - 2])(); });
        } else {
          (screen->*actions[op - 2])();
        }
        note("format switch");
        break;
      }
      case 5:
      case 6: {
        const bool bad = op == 6;
        const QString query = bad ? kBadQueries[pick(random, std::size(kBadQueries))]
                                  : kGoodQueries[pick(random, std::size(kGoodQueries))];
        out->queryField()->setText(query);
        settle();
        // Over input that is not JSON a query has no result and no warning.
        if (bad && !Utils::isJson(in->text()).isUndefined()) {
          mustFail("bad query " + query.toStdString(), [&] { out->runSearchButton(); });
        } else {
          out->runSearchButton();
        }
        note(bad ? "bad query" : "query");
        break;
      }
      case 7: {
        out->actionViewMode();
        if (out->viewMode() == ViewMode::tree && out->treeView()->model()) {
          if (pick(random, 2)) {
            out->treeView()->expandAll();
          } else {
            out->treeView()->collapseAll();
          }
        }
        note("tree view and expansion");
        break;
      }
      case 8: {
        TextPane* pane = pick(random, 2) ? static_cast<TextPane*>(in) : out;
        static const char* const patterns[] = {"k1", "caf", "\"", "x+", "(a|b)*c", "[", "true"};
        pane->findBar()->open();
        pane->findBar()->setOptions({patterns[pick(random, 7)], bool(pick(random, 2)), bool(pick(random, 2)),
                                     bool(pick(random, 2))});
        run(pick(random, 50));
        if (pick(random, 2)) pane->findBar()->next();
        if (pick(random, 3) == 0) pane->findBar()->close();
        note("find");
        break;
      }
      case 9: screen->actionThemeMode(); note("theme toggle"); break;
      case 10: out->actionLineNumbers(); note("line numbers toggle"); break;
      case 11: {
        const QString path = dir.filePath("doc.json");
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        const QByteArray text = pick(random, 4) ? randomDocument(random) : broken(random, randomDocument(random));
        file.write(text);
        file.close();
        if (screen->openFile(path)) expected = QString::fromUtf8(text);
        else violation("a readable file was not opened");
        note("load file");
        break;
      }
      case 12: {
        const QString paths[] = {dir.filePath("missing.json"), fifo, "/dev/zero", dir.path()};
        mustFail("load of what is not a readable file", [&] { screen->openFile(paths[pick(random, 4)]); });
        note("load not a file");
        break;
      }
      case 13:
      case 14: {
        static const char* const paths[] = {"/doc", "/slow", "/error", "/cut", "/chunks", "/text"};
        const QString path = paths[pick(random, 6)];
        const bool fails = path == "/error" || path == "/cut" || path == "/chunks";
        const int before = notices;
        fetcher.fetch(server.url(path));
        if (op == 14) {
          run(pick(random, 600));
          fetcher.cancelFetch();
          note("load URL, cancelled");
        } else {
          note("load URL");
        }
        QElapsedTimer wait;
        wait.start();
        while (fetcher.fetching() && wait.elapsed() < 40000) run(5);
        settle();
        if (fails && op == 13 && notices == before) violation("failed fetch of " + path.toStdString() + " without a notice");
        break;
      }
      case 15: {
        // Heavy work, then Cancel at a random moment.
        out->queryField()->setText(pick(random, 2) ? "$map([1..3000000], function($v){$v*2})" : "[1..2000000]");
        out->runSearchButton();
        run(pick(random, 300));
        if (auto* cancel = out->findChild<QPushButton*>("cancelWork"); cancel && cancel->isVisible()) cancel->click();
        else root->context().worker->cancel();
        note("cancel");
        break;
      }
      case 16: {
        type(in->edit(), 1 + pick(random, 10));
        expected = in->text();  // the user's own edit
        note("typing in the input");
        break;
      }
      case 17: type(out->edit(), 1 + pick(random, 5)); note("typing in the output"); break;
      case 18: in->actionClear(); expected = QString(); note("clear"); break;
      default: run(pick(random, 200)); note("idle"); break;
    }
    run(pick(random, 30));
    worst = std::max(worst, longest);
    if (longest >= 1000) {
      violation("the event loop did not answer for " + std::to_string(longest) + " ms (" + current + ")");
      longest = 0;
    }
    settle();
    if (in->text() != expected) {
      violation("the input changed without a user action");
      expected = in->text();
    }
  }
  std::printf("soak: %.1f minutes, seed %u, %ld operations\n", double(clock.elapsed()) / 60000, seed, operations);
  for (const auto& [name, count] : done) std::printf("  %-28s %ld\n", name.c_str(), count);
  std::printf("notices shown: %d; longest stall: %lld ms; violations: %ld\n", notices, std::max(worst, longest),
              violations);
  return violations == 0 ? 0 : 1;
}
