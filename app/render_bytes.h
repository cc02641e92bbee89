// The text of a value in a selected format, written straight into a
// QByteArray for the viewer.
//
//   QByteArray text = renderBytes(value, ActionButton::beautify);
//   QByteArray shown = renderBytes(document, ActionButton::compact, kRenderSliceNodes, {inputBytes});
//
// The bytes are those of renderText. Large documents are written a slice of
// their items at a time and appended, so the text is never held twice and
// grows in place, instead of in a std::string that doubles (the old and the
// new buffer at once, both touched) and is then copied.
#pragma once

#include <QByteArray>
#include <cstddef>
#include <vector>

#include "convert/app_enums.h"
#include "orvane/value.h"

namespace orvane {

// About this many values go into one slice.
inline constexpr size_t kRenderSliceNodes = 1 << 15;

// A text that comes out byte for byte as one of `sameAs` is that text
// itself, shared instead of held twice (a document shown in the form it was
// read in, a format rendered again); the text is compared as it is written
// and made only once it differs from all of them.
QByteArray renderBytes(const Value& value, ActionButton action,
                       size_t sliceNodes = kRenderSliceNodes, std::vector<QByteArray> sameAs = {});

}  // namespace orvane
