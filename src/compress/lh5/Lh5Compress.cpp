// Placeholder until the coder lands.
#include "compress/CodecEngine.h"
#include "compress/Coders.h"
namespace vl {
void Lh5Compress(TCompThreadSafety&) { throw Exception("Lh5Compress: not implemented"); }
}  // namespace vl
