// How a key or a whole path to a node of a document is written as a JSONata
// expression that evaluates back to that node. This is the one place that
// decides how a key is written in a path; the viewer's copied paths and
// anything else that builds paths use it.
//
//   jsonataPathStep(u"name")        == u"name"
//   jsonataPathStep(u"first name")  == u"`first name`"        (backticks)
//   jsonataPathStep(u"and")         == u"`and`"               (a keyword)
//   jsonataPathStep(u"a`b")         == u"($values($sift($, function($v, $k){ $k = \"a`b\" }))[0])"
//
//   std::vector<PathElement> path{PathElement::key(u"Account"),
//                                 PathElement::index(0), PathElement::key(u"first name")};
//   jsonataPath(path) == u"Account[0].`first name`"
//   jsonataPath({})   == u"$"
//
// A backticked name holds any character but a backtick, verbatim. A key with
// a backtick, a control character, a line break or an unpaired surrogate is
// written as a string literal with escapes instead, so the path stays one
// line of printable text: the step keeps the one member of that key and
// takes its value ($lookup would turn a null member into no value).
#pragma once

#include <cstdint>
#include <span>

#include "orvane/value.h"

namespace orvane {

// One step of a path: a member of an object by key, or an item of an array by
// position (from 0).
struct PathElement {
  static PathElement key(StringView k) { return PathElement{String(k), -1}; }
  static PathElement index(int64_t i) { return PathElement{String(), i}; }
  bool isIndex() const { return position >= 0; }

  String name;
  int64_t position = -1;
};

// The step that selects the member `key` of an object (without a leading ".").
String jsonataPathStep(StringView key);

// The expression for the node reached from the document by `path`: keys
// joined by ".", positions as "[n]"; a path that starts with a position
// starts with "$". The empty path is "$", the document itself.
String jsonataPath(std::span<const PathElement> path);

}  // namespace orvane
