// Placeholder until the coder lands.
#include "compress/CodecEngine.h"
#include "compress/Coders.h"
namespace vl {
void LzhCompress(TCompThreadSafety&) { throw Exception("LzhCompress: not implemented"); }
}  // namespace vl
