// A test hook: the path fast paths (simple name and index paths, and the
// longest simple prefix of a longer path) can be turned off, so that tests
// run the same expressions through the general path evaluation alone and
// compare. Not a user option: nothing outside tests calls it.
//
//   setPathFastPaths(false);   // every path takes the general evaluation
//   ...
//   setPathFastPaths(true);
#pragma once

namespace orvane {

void setPathFastPaths(bool enabled);
bool pathFastPathsEnabled();

}  // namespace orvane
