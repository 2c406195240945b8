// Owning pointers for GLib, GObject and WebKitGTK objects: each releases its
// object with the library's own function when it goes, on every path.
#pragma once

#include <glib-object.h>

#include <memory>

namespace quorix {

// Calls `Release` on a non-null pointer.
template <class T, auto Release>
struct ReleaseWith {
  void operator()(T* p) const {
    if (p != nullptr) Release(p);
  }
};

// A unique owner that releases with `Release`.
template <class T, auto Release>
using UniqueWith = std::unique_ptr<T, ReleaseWith<T, Release>>;

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p != nullptr) g_object_unref(p);
  }
};

// One reference to a GObject (a widget's settings, a stream, a pixbuf...).
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Memory that GLib handed out and g_free gives back (strings mostly).
template <class T = char>
using GFreePtr = std::unique_ptr<T, ReleaseWith<void, g_free>>;

using GBytesPtr = UniqueWith<GBytes, g_bytes_unref>;
using GErrorPtr = UniqueWith<GError, g_error_free>;

// One reference to a GVariant; a floating one is sunk first.
using GVariantPtr = UniqueWith<GVariant, g_variant_unref>;
inline GVariantPtr own_variant(GVariant* v) { return GVariantPtr(g_variant_ref_sink(v)); }

// Takes a reference of its own to `p` (which the caller keeps).
template <class T>
GObjectPtr<T> add_ref(T* p) {
  return GObjectPtr<T>(p != nullptr ? static_cast<T*>(g_object_ref(p)) : nullptr);
}

}  // namespace quorix
