#include "gtk/web_view.hpp"

#include <string_view>

namespace mirelan::shell::gtk {
namespace {

void switch_off_feature(WebKitSettings* settings, std::string_view identifier) {
  const Ref<WebKitFeatureList, webkit_feature_list_unref> features(webkit_settings_get_all_features());
  for (size_t i = 0; i < webkit_feature_list_get_length(features.get()); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features.get(), i);
    if (identifier == webkit_feature_get_identifier(feature))
      webkit_settings_set_feature_enabled(settings, feature, false);
  }
}

}  // namespace

Ref<WebKitWebContext> make_web_context() {
  Ref<WebKitWebContext> context(webkit_web_context_new_ephemeral());
  webkit_web_context_set_sandbox_enabled(context.get(), true);
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

Ref<WebKitSettings> make_web_settings() {
  Ref<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(settings.get(), false);
  webkit_settings_set_enable_page_cache(settings.get(), false);
  // A page of text gains nothing from the GPU, and its drivers can take a third of the program's memory.
  webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // The page's timers keep their pace while the window is minimised.
  switch_off_feature(settings.get(), "HiddenPageDOMTimerThrottling");
  return settings;
}

WebKitWebView* make_web_view(WebKitWebContext* context, WebKitSettings* settings) {
  return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
}

}  // namespace mirelan::shell::gtk
