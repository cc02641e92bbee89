/*
 * Builds the help and version dialogs and opens them without blocking the caller. Both open()
 * methods go through the openOnce template, which looks for a visible dialog of the same type
 * under the parent and creates one only when there is none. A dialog opened this way belongs to
 * its parent but deletes itself as soon as it is closed. The version and build texts are static,
 * so other code, such as the crash report's application parameters, reads them without creating a
 * dialog.
 */
#include "dialogs.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "utils.h"

namespace orvane {
namespace {

// A second press brings the open dialog forward instead of stacking another.
template <typename Dialog>
Dialog* openOnce(QWidget* parent) {
  // Without a parent there is nothing to search, so each call opens another dialog.
  if (parent) {
    // Only direct children count: a dialog opened from some nested widget belongs to that widget
    // and is not found here.
    for (Dialog* open : parent->findChildren<Dialog*>(Qt::FindDirectChildrenOnly)) {
      // A closed dialog may remain a child until its deferred deletion runs; the test keeps such a
      // hidden one from being returned.
      if (open->isVisible()) {
        open->raise();
        open->activateWindow();
        return open;
      }
    }
  }
  auto* dialog = new Dialog(parent);
  // The returned pointer is valid only until the dialog closes, so a caller must not keep it
  // beyond that without a guard such as QPointer.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // show() returns at once and the main window stays usable, so a query can be typed while the
  // reference is open.
  dialog->show();
  return dialog;
}

}  // namespace

HelpDialog::HelpDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("helpDialog");
  setWindowTitle("JSONata Quick Reference");
  resize(640, 540);
  auto* layout = new QVBoxLayout(this);
  auto* browser = new QTextBrowser(this);
  // Links open in the system's browser; otherwise QTextBrowser would try to load the target as its
  // own next document.
  browser->setOpenExternalLinks(true);
  browser->document()->setDocumentMargin(12);
  browser->setHtml(referenceHtml());
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // The stretch of 1 gives the text all the extra height when the dialog grows, and the button row
  // keeps its own.
  layout->addWidget(browser, 1);
  layout->addWidget(buttons);
  // Close has the reject role, so the box emits rejected for it. reject() ends the dialog and,
  // with the delete-on-close attribute, also frees it.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

HelpDialog* HelpDialog::open(QWidget* parent) { return openOnce<HelpDialog>(parent); }

QString HelpDialog::referenceHtml() {
  // The raw string keeps quotes and backslashes as typed, so the pattern /\s+/ needs no doubling.
  // A closing parenthesis directly followed by a double quote would end the literal early, so the
  // text must not contain that pair. Comparison signs in the examples are written as entities
  // because the text is parsed as HTML.
  return R"(
<h2>Querying with JSONata</h2>
<p>Type a query above the output and press <b>Search</b> (or Enter). The query runs over
the JSON in the input pane; its result is shown in the selected format (Beautify,
Compact or To XML). An empty query shows the whole input again. Use the up and down
keys in the query field to go through earlier queries.</p>
<h3>Paths</h3>
<table cellpadding="3">
<tr><td><code>Account.Name</code></td><td>the field Name inside Account</td></tr>
<tr><td><code>Account.Order.Product</code></td><td>every Product of every Order (arrays are followed)</td></tr>
<tr><td><code>`first name`</code></td><td>a field whose name has spaces or symbols</td></tr>
<tr><td><code>$</code></td><td>the whole input; <code>$$</code> the root inside a nested expression</td></tr>
<tr><td><code>*</code> / <code>**</code></td><td>all fields of an object / all descendants</td></tr>
</table>
<h3>Filters and indexes</h3>
<table cellpadding="3">
<tr><td><code>Order[0]</code></td><td>the first order; <code>Order[-1]</code> the last</td></tr>
<tr><td><code>Product[Price &gt; 30]</code></td><td>products that cost more than 30</td></tr>
<tr><td><code>Product[Name = "Hat"].Price</code></td><td>the price of the hat</td></tr>
<tr><td><code>Product^(&gt;Price)</code></td><td>products sorted by price, highest first</td></tr>
</table>
<h3>Building results</h3>
<table cellpadding="3">
<tr><td><code>Order.{ "id": OrderID, "total": $sum(Product.Price) }</code></td><td>an object per order</td></tr>
<tr><td><code>[Order.OrderID]</code></td><td>always an array</td></tr>
<tr><td><code>Product{ Name: Price }</code></td><td>group into one object</td></tr>
<tr><td><code>$count(Order) &gt; 1 ? "many" : "one"</code></td><td>conditions</td></tr>
<tr><td><code>( $rate := 0.2; Price * $rate )</code></td><td>variables in a block</td></tr>
</table>
<h3>Functions (a selection)</h3>
<table cellpadding="3">
<tr><td><code>$sum $max $min $average $count</code></td><td>numbers and arrays</td></tr>
<tr><td><code>$string $uppercase $lowercase $substring $trim $join $split</code></td><td>text</td></tr>
<tr><td><code>$contains $match $replace</code></td><td>patterns, e.g. <code>$replace(Name, /\s+/, "_")</code></td></tr>
<tr><td><code>$keys $lookup $merge $each $spread</code></td><td>objects</td></tr>
<tr><td><code>$map $filter $reduce $sort $reverse $distinct</code></td><td>arrays and functions</td></tr>
<tr><td><code>$now() $millis() $fromMillis $toMillis</code></td><td>dates and times</td></tr>
</table>
<h3>Examples</h3>
<p><code>$sum(Account.Order.Product.(Price * Quantity))</code> &mdash; the value of all orders<br>
<code>Account.Order[OrderID = "order103"].Product.Name</code> &mdash; names in one order<br>
<code>$map(items, function($v) { $v.name })</code> &mdash; a lambda over an array</p>
<p>Errors are shown as a notice; the query field marks where the problem is.</p>
<p>The whole language is described at
<a href="https://docs.jsonata.org/">docs.jsonata.org</a>.</p>
)";
}

VersionDialog::VersionDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("versionDialog");
  setWindowTitle("About Orvane");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(28, 24, 28, 18);
  auto* name = new QLabel("Orvane", this);
  QFont f = name->font();
  // Scales the user's own font instead of fixing a size: a 10 point default gives a 16 point
  // title.
  f.setPointSizeF(f.pointSizeF() * 1.6);
  f.setBold(true);
  name->setFont(f);
  auto* about = new QLabel("A JSON viewer with its own JSONata engine.", this);
  // The two-argument form of arg() fills both places in one pass, so a percent sign inside the
  // version text is not taken for a place marker.
  auto* version = new QLabel(QString("Version %1 (build %2)").arg(VersionDialog::version(), buildNumber()),
                             this);
  version->setObjectName("versionText");
  auto* platform = new QLabel(QString("Qt %1 on %2").arg(qVersion(), Utils::getPlatformName()), this);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // The order of this list is the order from top to bottom.
  for (QLabel* l : {name, about, version, platform}) layout->addWidget(l);
  layout->addSpacing(10);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

VersionDialog* VersionDialog::open(QWidget* parent) { return openOnce<VersionDialog>(parent); }

// Both texts come from macros, so they are fixed when the program is compiled.
QString VersionDialog::version() { return ORVANE_VERSION; }
QString VersionDialog::buildNumber() { return ORVANE_BUILD_NUMBER; }

}  // namespace orvane
