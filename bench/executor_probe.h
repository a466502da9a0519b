// Whether the engine library holds a query executor yet. The benchmark links
// the whole engine library and supplies a weak stand-in for
// dbDatabase::selectByQuery that only notes its call and fails the select; the
// engine's own definition, once it exists, replaces the stand-in at link time.
#pragma once

namespace executorProbe {

// True once a select reached the stand-in.
bool missing();

}  // namespace executorProbe
