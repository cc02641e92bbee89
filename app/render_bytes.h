// The text of a value in a selected format, written straight into a
// QByteArray for the viewer.
//
//   QByteArray text = renderBytes(value, ActionButton::beautify);
//
// The bytes are those of renderText. Large documents are written a slice of
// their items at a time and appended, so the text is never held twice and
// grows in place, instead of in a std::string that doubles (the old and the
// new buffer at once, both touched) and is then copied.
#pragma once

#include <QByteArray>
#include <cstddef>

#include "convert/app_enums.h"
#include "orvane/value.h"

namespace orvane {

// About this many values go into one slice.
inline constexpr size_t kRenderSliceNodes = 1 << 15;

QByteArray renderBytes(const Value& value, ActionButton action,
                       size_t sliceNodes = kRenderSliceNodes);

}  // namespace orvane
