/*
 * Implements the pooled string object that string values carry, with helpers that make, read,
 * write and release it. Objects come from the string pool, taking the owned runtime when the
 * caller has one. The release helpers take a string value apart by hand, handing its control block
 * and object straight back to the runtime's pools. They do so only when nothing else holds either
 * one; otherwise they return false and leave the value untouched.
 */
#include "stdlib/string/std_string.h"

#include "values/payload_objects.h"

namespace {

const trv_pool_kind_registration<trv_std_string> string_object_pool;

}  // namespace

// The copy is a fresh pooled object with its own text rather than this one shared, so either can
// change without the other seeing it.
trvptr_strong<trvobject_base> trv_std_string::self_pointer() {
  trvptr_strong<trv_std_string> copy = trv_pooled_new_shared<trv_std_string>();
  copy->text = text;
  return copy;
}

void trv_std_string::release() {
  empty_for_reuse();
  trv_pooled_release(this);
}

void trv_std_string::empty_for_reuse() {
  text.clear();
  // Clearing keeps the buffer for the object's next use; a buffer grown past
  // trv_string_kept_capacity is swapped for an empty one, so a pooled object does not sit on a
  // large allocation.
  if (text.capacity() > trv_string_kept_capacity) std::string().swap(text);
}

trvptr_strong<trvobject_base> trv_new_string_object() {
  return trv_pooled_new_shared<trv_std_string>();
}

trvvar_shared trv_new_string_var(std::string_view text, trv_runtime* owned) {
  trvptr_strong<trv_std_string> object = trv_pooled_new_shared<trv_std_string>(owned);
  object->text.assign(text);
  return trvvar_new_carrying(TRVVAR_STRING, std::move(object), owned);
}

bool trv_release_string_payload(trvvar& v, trv_runtime& owned) {
  if (v.type != TRVVAR_STRING) return false;
  trvptr_control_block* block = v.payload.object.control_block();
  // Another strong holder, any weak reference or a heap-made block sends the caller to the general
  // release path instead.
  if (block == nullptr || block->strong_count != 1 || block->weak_count != 0 ||
      block->pool_tag == trv_heap_tag) {
    return false;
  }
  auto* object = static_cast<trv_std_string*>(static_cast<trvobject_base*>(block->object));
  if (object->pool_tag == trv_heap_tag) return false;
  // What the general path does, in its order: the block dies before the object is emptied.
  block->object = nullptr;
  block->strong_count = 0;
  block->alive = 0;
  // Block and object are cut from each other before either returns to its pool, so neither points
  // into freed memory.
  object->control_block = nullptr;
  trv_pool_free(owned.pools[TRV_POOL_CONTROL_BLOCKS].pool, block);
  object->empty_for_reuse();
  trv_pool_free(owned.pools[TRV_POOL_STRING_OBJECTS].pool, object);
  // The value is left as a none with no payload, so releasing the variable afterwards finds
  // nothing more to drop.
  v.payload.raw = 0;
  v.type = TRVVAR_NONE;
  return true;
}

bool trv_release_unshared_string(trvvar_shared& value, trv_runtime& owned) {
  trvvar* v = value.get();
  // The payload is taken apart first, and only when that succeeds is the variable itself handed
  // back as a plain one.
  if (v == nullptr || v->refcount != 1 || v->flags != 0 || v->pool_tag == trv_heap_tag ||
      !trv_release_string_payload(*v, owned)) {
    return false;
  }
  return trvvar_release_unshared_plain(value, owned);
}

std::string* trv_unshared_string_text(trvvar& v) {
  if (v.type != TRVVAR_STRING) return nullptr;
  const trvptr_control_block* block = v.payload.object.control_block();
  // Null unless this value is the only holder, so a caller editing the returned text in place
  // changes no other value.
  if (block == nullptr || block->strong_count != 1 || block->weak_count != 0) return nullptr;
  return &static_cast<trv_std_string&>(*v.payload.object).text;
}

std::string& trv_string_object_text(trvobject_base& object) {
  return static_cast<trv_std_string&>(object).text;
}

bool trv_empty_string_object(trvobject_base& object) {
  trv_std_string* string = trv_object_cast<trv_std_string>(&object);
  if (string != nullptr) string->text.clear();
  return string != nullptr;
}

std::string& trvvar_get_or_make_string(trvvar& v) {
  // A value of another type is converted first; a value that is already a string keeps its text.
  if (v.type != TRVVAR_STRING) trvvar_set_type(v, TRVVAR_STRING);
  return trv_string_object_text(*v.payload.object);
}

void trvvar_set_string(trvvar& v, std::string_view text) {
  trvvar_get_or_make_string(v).assign(text);
}
