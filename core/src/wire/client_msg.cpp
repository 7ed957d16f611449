/*
 * Turns a client's request into JSON text for the relay.
 */
#include "wire/client_msg.hpp"

#include "json/codec.hpp"

namespace mirelan {

std::string write_client_msg(const ClientMsg& request) { return json::write(request); }

}  // namespace mirelan
