/*
 * Carries calls from the page's script to the native listener, and the answers back. The interface
 * script turns a call into a document event; the relay script, in a world of its own, posts it to
 * the message handler and returns the answer as another event. On the native side on_message hands
 * the listener a call whose respond function posts the reply to the event loop.
 */
#include "gtk/bridge.hpp"

#include <fmt/core.h>

#include "base/utf8.hpp"
#include "gtk/glib.hpp"
#include "gtk/page.hpp"
#include "os/heap.hpp"

namespace mirelan::shell::gtk {
namespace {

// Script worlds share the document but not their variables, which is why the two scripts talk
// through events. The message handler is registered in this world only, so the page's own scripts
// do not see it.
constexpr const char* bridge_world = "shell";

// The allocator keeps freed memory for the saves of megabytes (os/heap.hpp). An answer this long, such as a whole
// history, which a refreshing page asks for every time, would otherwise leave its buffers in the heap for good.
constexpr size_t long_answer = 64 << 10;

// Once the loop is idle, after the answer has gone out: answers held up while memory was handed back were seen to make
// the page's heap grow at every refresh.
gboolean release_when_idle(gpointer) {
  os::release_freed_memory();
  // Removes the idle source, which would otherwise run again and again.
  return G_SOURCE_REMOVE;
}

// Runs in the page's world, and is called with the name of the global object.
constexpr std::string_view interface_script = R"js((name) => {
  const waiting = new Map();
  let calls = 0;

  // Answers are read-only, because one value may be handed out more than once.
  const frozen = (value) => {
    if (typeof value === "object" && value !== null && !Object.isFrozen(value)) {
      Object.values(value).forEach(frozen);
      Object.freeze(value);
    }
    return value;
  };

  // A page that refreshes asks for the same answers over and over, a whole history among them. When an answer repeats
  // the last one to the same call, the value made from it is handed out again: parsing a new one each time makes so
  // much garbage that the engine's heap keeps growing for the first hour. Only a call made twice running keeps its
  // answer's text, so that a one-off answer, such as a large preview, is not held for good.
  const lastCalls = new Map(); // command -> { args, text, value }
  const valueOf = (command, args, text) => {
    const last = lastCalls.get(command);
    if (last?.args !== args) {
      lastCalls.set(command, { args });
      return frozen(JSON.parse(text));
    }
    if (last.text !== text) Object.assign(last, { text, value: frozen(JSON.parse(text)) });
    return last.value;
  };

  document.addEventListener("shell-answer", ({ detail: [id, succeeded, text] }) => {
    const { resolve, reject, command, args } = waiting.get(id);
    waiting.delete(id);
    if (succeeded) resolve(valueOf(command, args, text));
    else reject(text);
  });

  const invoke = (command, args = {}) => new Promise((resolve, reject) => {
    const detail = [++calls, String(command), JSON.stringify(args)];
    waiting.set(calls, { resolve, reject, command: detail[1], args: detail[2] });
    document.dispatchEvent(new CustomEvent("shell-call", { detail }));
  });

  const show = (title, body) => invoke("shell:notification.show", { title, body });
  Object.defineProperty(window, name, { value: { core: { invoke }, notification: { show } } });
})js";

// Runs in the bridge's world.
constexpr const char* relay_script = R"js(
  document.addEventListener("shell-call", ({ detail: [id, command, args] }) => {
    const answer = (succeeded, text) =>
      document.dispatchEvent(new CustomEvent("shell-answer", { detail: [id, succeeded, text] }));
    webkit.messageHandlers.call.postMessage([command, args])
      .then((json) => answer(true, json), (error) => answer(false, error.message));
  });
)js";

void add_scripts(WebKitUserContentManager* manager, std::string_view interface_name) {
  using Script = Ref<WebKitUserScript, webkit_user_script_unref>;
  // Frames inside the page get neither script.
  constexpr auto frames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
  // Before the page's own scripts run, so that they find the global object and both listeners in
  // place.
  constexpr auto time = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
  const std::string own_pages = fmt::format("{}*", own_origin);
  const char* const allowed[] = {own_pages.c_str(), nullptr};

  // The script is a function expression that is called at once. Writing the name as JSON quotes
  // and escapes it: for the name app the text ends in })("app").
  const std::string interface = fmt::format("({})({})", interface_script, json::write(interface_name));
  const Script scripts[] = {
      Script(webkit_user_script_new_for_world(relay_script, frames, time, bridge_world, allowed, nullptr)),
      Script(webkit_user_script_new(interface.c_str(), frames, time, allowed, nullptr))};
  for (const Script& script : scripts) webkit_user_content_manager_add_script(manager, script.get());
}

// Elements are converted as JavaScript's String() would. A missing one becomes the text undefined,
// which is not JSON, so looking up an argument in it fails.
SecretText text_at(JSCValue* array, guint index) {
  const Ref<JSCValue> element(jsc_value_object_get_property_at_index(array, index));
  gsize size = 0;
  const Ref<void, g_free> utf8(g_bytes_unref_to_data(jsc_value_to_string_as_bytes(element.get()), &size));
  SecretText text({static_cast<const char*>(utf8.get()), size});
  // This buffer is a second copy of what may be a passphrase, and g_free would leave its content
  // in memory.
  wipe(utf8.get(), size);
  return text;
}

// The answer that a page is waiting for. It belongs to the event loop's thread.
struct PendingReply {
  // Held because the answer may come long after on_message has returned, and a JavaScript string
  // can only be made within a context.
  Ref<JSCContext> context;
  Ref<WebKitScriptMessageReply, webkit_script_message_reply_unref> reply;

  void give(Answer answer) const {
    if (!answer)
      return webkit_script_message_reply_return_error_message(reply.get(), utf8_lossy(answer.error().text).c_str());
    // The size must be read before the next line moves the answer away. The limit is 65536 bytes,
    // and an answer of just that size counts as long.
    const bool long_one = answer->size() >= long_answer;
    const Ref<JSCValue> json(jsc_value_new_string_from_bytes(context.get(), to_gbytes(*std::move(answer)).get()));
    webkit_script_message_reply_return_value(reply.get(), json.get());
    if (long_one) g_idle_add(release_when_idle, nullptr);
  }
};

}  // namespace

Bridge::Bridge(WebKitWebView* view, std::string_view interface_name, WindowListener& listener)
    : view_(view), listener_(listener) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view_);
  add_scripts(manager, interface_name);
  // Connected before the handler is registered, so that no message arrives unheard. The detail
  // after the colons is the handler's name, the same that the relay script posts to.
  connect<&Bridge::on_message>(manager, "script-message-with-reply-received::call", this);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "call", bridge_world);
}

// The handler was connected with this object as its data; if the manager lives on, it must not
// call a bridge that is gone.
Bridge::~Bridge() { g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_), this); }

gboolean Bridge::on_message(JSCValue* message, WebKitScriptMessageReply* reply) {
  // False tells WebKit that the message was not handled; the listener hears nothing of it.
  if (!jsc_value_is_array(message)) return false;

  PendingReply pending;
  // Both objects are only borrowed while the signal is handled, so the pending reply takes a
  // reference of its own to each.
  pending.context.reset(g_object_ref(jsc_value_get_context(message)));
  pending.reply.reset(webkit_script_message_reply_ref(reply));
  // May be called on any thread, but JavaScript objects belong to the event loop's, so the reply
  // is given there. It moves pending away and therefore works only once.
  auto respond = [pending = std::move(pending)](Answer answer) mutable {
    post([pending = std::move(pending), answer = std::move(answer)]() mutable { pending.give(std::move(answer)); });
  };
  // The origin is taken from the view's address, not from anything in the message.
  listener_.called(origin_of(webkit_web_view_get_uri(view_)),
                   {std::string(text_at(message, 0).view()), text_at(message, 1), std::move(respond)});
  // True promises a reply, which may still be to come.
  return true;
}

}  // namespace mirelan::shell::gtk
