/*
 * Turns the relay's whole State into JSON text and back, failing on unreadable text.
 */
#include "relay/rules/state.hpp"

#include "json/codec.hpp"

namespace mirelan::relay {

std::string write_state(const State& state) { return json::write(state); }

Result<State> parse_state(ByteView text) { return json::read<State>(text_of(text)); }

}  // namespace mirelan::relay
