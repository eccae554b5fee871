#pragma once
// A coder's large tables, kept on the engine for the coder's next run there. Made afresh for every
// entry, tables of 128 KiB and more come from the system each time (vlarc asks glibc for that, so that
// memory goes back once a run ends), and the system hands them out as new zeroed pages and takes them
// back again, which in a process of several threads stops every processor that runs one of them: for
// an archive of many small entries that cost more than their coding. An engine runs one coding run at
// a time, and each worker thread has an engine of its own, so the tables are never shared.

#include <memory>

#include "compress/codecs/CodecEngine.h"

namespace vl {

// The engine's Tables, made at the first run that asks for them. Default-initialised: a run sets up
// what it uses, and memory that it never reaches is never touched.
template <typename Tables>
Tables& KeptTables(TCompThreadSafety& engine) {
  static const char key = 0;  // one address for each kind of tables
  for (const auto& [kind, tables] : engine.Kept) {
    if (kind == &key) return *static_cast<Tables*>(tables.get());
  }
  std::shared_ptr<Tables> made(new Tables);
  engine.Kept.emplace_back(&key, made);
  return *made;
}

}  // namespace vl
