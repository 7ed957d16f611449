/*
 * Converts a `DirectEnvelope` to JSON text and back, leaving its claims for the receiver to check.
 */
#include "wire/direct_envelope.hpp"

#include "json/codec.hpp"

namespace mirelan {

std::string write_direct_envelope(const DirectEnvelope& envelope) { return json::write(envelope); }

Result<DirectEnvelope> parse_direct_envelope(ByteView text) { return json::read<DirectEnvelope>(text_of(text)); }

}  // namespace mirelan
