// Placeholder until the coder lands.
#include "compress/CodecEngine.h"
#include "compress/Coders.h"
namespace vl {
void RleExpand(TCompThreadSafety&, int32_t) { throw Exception("RleExpand: not implemented"); }
void RleCompress(TCompThreadSafety&) { throw Exception("RleCompress: not implemented"); }
}  // namespace vl
