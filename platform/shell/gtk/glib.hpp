// GLib's references, signals and event loop in C++ terms.
#pragma once

#include <functional>
#include <memory>

#include <glib-object.h>

namespace mirelan::shell::gtk {

template <auto release>
struct Releaser {
  void operator()(auto* pointer) const { release(pointer); }
};

// Owns one reference, by default to a GObject.
template <class T, auto release = g_object_unref>
using Ref = std::unique_ptr<T, Releaser<release>>;

// Hands a value to GLib as user data, together with `destroy<T>`.
template <class T>
void destroy(gpointer value) {
  delete static_cast<T*>(value);
}

// Runs a function on the event loop's thread, from any thread, in the order of posting.
inline void post(std::move_only_function<void()> function) {
  using Function = decltype(function);
  const auto run = [](gpointer posted) -> gboolean {
    (*static_cast<Function*>(posted))();
    return G_SOURCE_REMOVE;
  };
  g_idle_add_full(G_PRIORITY_DEFAULT, run, new Function(std::move(function)), destroy<Function>);
}

// Connects a function that takes the signal's instance and then its parameters.
template <class Result, class... Parameters>
void connect(gpointer instance, const char* signal, Result (*handler)(Parameters...)) {
  g_signal_connect(instance, signal, G_CALLBACK(handler), nullptr);
}

// Connects a method that takes the signal's parameters. Its object must outlast the instance.
template <auto method, class Object>
void connect(gpointer instance, const char* signal, Object* object) {
  const auto handler = []<class Result, class... Parameters>(Result (Object::*)(Parameters...)) {
    return +[](gpointer, Parameters... parameters, Object* self) -> Result { return (self->*method)(parameters...); };
  }(method);
  g_signal_connect(instance, signal, G_CALLBACK(handler), object);
}

// GLib's view of a byte string that it now owns, so that nothing is copied.
template <class ByteString>
Ref<GBytes, g_bytes_unref> to_gbytes(ByteString bytes) {
  auto* owned = new ByteString(std::move(bytes));
  return Ref<GBytes, g_bytes_unref>(
      g_bytes_new_with_free_func(owned->data(), owned->size(), destroy<ByteString>, owned));
}

}  // namespace mirelan::shell::gtk
