// The LH5 compressor. A trie over the strings that start at the last 8,192 text positions finds the
// longest earlier match for each position (Lh5MatchFinder.h); a one-step lazy parse, here, turns the
// text into literals and matches, which are buffered per block; each block is sent with static
// canonical Huffman codes built from its own counts and limited to 16 bits (Lh5BlockWriter.h,
// Lh5Huffman.h). The output is fixed to the byte by these rules, down to the tie-breaks, so that the
// same source always gives the same stream.

#include <memory>

#include "compress/codecs/CodecEngine.h"
#include "compress/codecs/KeptTables.h"
#include "compress/codecs/lh5/Lh5.h"
#include "compress/codecs/lh5/Lh5BlockWriter.h"
#include "compress/codecs/lh5/Lh5MatchFinder.h"

namespace vl {

using namespace lh5;

namespace {

// The tables of a compression, kept on the engine for its next one: a run sets up what it needs, and
// memory that an input never reaches is never touched.
struct Lh5Tables {
  Trie trie;
  BlockTables blocks{};
};

// The lazy parse: at each position the match found there is taken only when the next position has no
// longer one; a literal goes out in its place otherwise.
void Parse(TCompThreadSafety& engine, Lh5Tables& tables) {
  MatchFinder finder(engine, tables.trie);
  BlockWriter blocks(engine, tables.blocks);
  if (!finder.Start()) return;  // an empty source gives no output at all
  while (finder.LookAhead() > 0) {
    const Index lastLen = finder.FoundLen();
    const Index lastPos = finder.FoundPos();
    finder.Advance();
    finder.ClampFoundLen();
    // A literal when the match here is longer or the last one too short: one test, on the sign of
    // an OR (GCC makes two jumps of the two compares).
    if (((lastLen - finder.FoundLen()) | (lastLen - kMinMatch)) < 0) {
      blocks.RecordLiteral(finder.TextAt(finder.TextPos() - 1));
    } else {
      // A match of lastLen bytes from the previous position, lastPos being its earlier copy.
      blocks.RecordMatch(static_cast<int>(lastLen + (kLiteralCount - kMinMatch)),
                         static_cast<int>((finder.TextPos() - lastPos - 2) & kWindowMask));
      finder.Skip(lastLen - 1);
      finder.ClampFoundLen();
    }
  }
  blocks.SendBlock();
  blocks.Flush();
}

}  // namespace

void Lh5Compress(TCompThreadSafety& e) {
  Parse(e, KeptTables<Lh5Tables>(e));
}

}  // namespace vl
