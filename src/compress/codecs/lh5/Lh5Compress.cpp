// The LH5 compressor. A trie over the strings that start at the last 8,192 text positions finds the
// longest earlier match for each position (Lh5MatchFinder.h); a one-step lazy parse, here, turns the
// text into literals and matches, which are buffered per block; each block is sent with static
// canonical Huffman codes built from its own counts and limited to 16 bits (Lh5BlockWriter.h,
// Lh5Huffman.h). The output is fixed to the byte by these rules, down to the tie-breaks, so that the
// same source always gives the same stream.

#include <memory>

#include "compress/codecs/CodecEngine.h"
#include "compress/codecs/lh5/Lh5.h"
#include "compress/codecs/lh5/Lh5BlockWriter.h"
#include "compress/codecs/lh5/Lh5MatchFinder.h"

namespace vl {

using namespace lh5;

namespace {

// One compression: the match finder with its text and trie, and the blocks with their buffer, codes
// and bit output, each holding its tables on the heap for the run.
class Lh5Encoder {
 public:
  explicit Lh5Encoder(TCompThreadSafety& engine) : finder_(engine), blocks_(engine) {}

  // The lazy parse: at each position the match found there is taken only when the next position
  // has no longer one; a literal goes out in its place otherwise.
  void Run() {
    if (!finder_.Start()) return;  // an empty source gives no output at all
    while (finder_.LookAhead() > 0) {
      const int lastLen = finder_.FoundLen();
      const int lastPos = finder_.FoundPos();
      finder_.Advance();
      finder_.ClampFoundLen();
      if ((finder_.FoundLen() > lastLen) | (lastLen < kMinMatch)) {
        blocks_.RecordSymbol(finder_.TextAt(finder_.TextPos() - 1), 0);
      } else {
        // A match of lastLen bytes from the previous position, lastPos being its earlier copy.
        blocks_.RecordSymbol(lastLen + (kLiteralCount - kMinMatch),
                             (finder_.TextPos() - lastPos - 2) & kWindowMask);
        for (int k = lastLen - 1; k > 0; --k) finder_.Advance();
        finder_.ClampFoundLen();
      }
    }
    blocks_.SendBlock();
    blocks_.Flush();
  }

 private:
  MatchFinder finder_;
  BlockWriter blocks_;
};

}  // namespace

void Lh5Compress(TCompThreadSafety& e) {
  Lh5Encoder encoder(e);
  encoder.Run();
}

}  // namespace vl
