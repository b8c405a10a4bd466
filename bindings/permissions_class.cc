// The Permissions class: constructor, read-only getters and the
// permission-set conversion.
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "bindings/arguments.h"
#include "bindings/classes.h"
#include "bindings/errors.h"
#include "bindings/once.h"
#include "bindings/results.h"

namespace rz::py {
namespace {

// Set while some operation holds the record exclusively; none ever does.
constexpr std::uint32_t kExclusive = 0x80000000u;

// Python object with the C++ record laid out after the object head. The allocator supplies only
// raw memory, so permissions_new constructs both members with placement new and
// permissions_dealloc ends the record's life by hand.
struct PermissionsObject {
  PyObject_HEAD
  Permissions record;
  // Count of current ReadAccess holds in the low 31 bits, with kExclusive as the top bit.
  // convert_permissions adds one and ~ReadAccess takes it away.
  std::atomic<std::uint32_t> readers;
};

PermissionsObject* as_permissions(PyObject* self) { return reinterpret_cast<PermissionsObject*>(self); }

// This order fixes the indexes used on `bound` in permissions_new. The getters expose the two fs_
// lists as filesystem_read and filesystem_write.
constexpr const char* kParams[] = {"network_outbound", "fs_read", "fs_write", "subprocess"};
constexpr Signature kSig{"Permissions.__new__()", kParams, static_cast<int>(std::size(kParams)), 0};

// None, or a list of texts copied into the record.
bool optional_texts(PyObject* obj, const char* param, std::optional<TextVector>* out) {
  // An omitted argument and None both leave `out` as it was, while an empty list goes on to store
  // an empty vector. The two stay distinct, and the getters give back None or [].
  if (obj == nullptr || obj == Py_None) return true;
  TextList list;
  if (!convert_text_list(obj, param, &list)) return false;
  TextVector texts;
  texts.reserve(list.size());
  for (std::string_view text : list.texts()) texts.emplace_back(text);
  *out = std::move(texts);
  return true;
}

PyObject* permissions_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static_assert(static_cast<int>(std::size(kParams)) <= kMaxParameters);
    BoundArguments bound;
    if (!bind_tuple(kSig, args, kwargs, &bound)) return nullptr;
    Permissions record;
    std::optional<TextVector> outbound, read, write;
    if (!optional_texts(bound[0], kParams[0], &outbound)) return nullptr;
    if (!optional_texts(bound[1], kParams[1], &read)) return nullptr;
    if (!optional_texts(bound[2], kParams[2], &write)) return nullptr;
    if (bound[3] != nullptr && bound[3] != Py_None) {
      bool flag = false;
      if (!convert_bool(bound[3], kParams[3], &flag)) return nullptr;
      record.subprocess = flag;
    }
    if (outbound) record.network = NetworkPermissions{std::move(outbound)};
    if (read || write) record.filesystem = FilesystemPermissions{std::move(read), std::move(write)};

    auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
    PyObject* self = alloc(type, 0);
    if (self == nullptr) return nullptr;
    PermissionsObject* obj = as_permissions(self);
    new (&obj->record) Permissions(std::move(record));
    new (&obj->readers) std::atomic<std::uint32_t>(0);
    return self;
  });
}

void permissions_dealloc(PyObject* self) {
  // Read before the memory is freed, as self cannot be used afterwards. An instance of a heap type
  // owns a reference to its type, which is dropped last.
  PyTypeObject* type = Py_TYPE(self);
  as_permissions(self)->record.~Permissions();
  auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free_fn(self);
  Py_DECREF(type);
}

// A null pointer stands for a missing group and an optional without a value for a missing list;
// both become None.
PyObject* list_or_none(const std::optional<TextVector>* list) {
  if (list == nullptr || !list->has_value()) Py_RETURN_NONE;
  return new_str_list(**list);
}

PyObject* get_network_outbound(PyObject* self, void*) {
  const Permissions& r = as_permissions(self)->record;
  return guarded([&] { return list_or_none(r.network ? &r.network->outbound : nullptr); });
}

PyObject* get_filesystem_read(PyObject* self, void*) {
  const Permissions& r = as_permissions(self)->record;
  return guarded([&] { return list_or_none(r.filesystem ? &r.filesystem->read : nullptr); });
}

PyObject* get_filesystem_write(PyObject* self, void*) {
  const Permissions& r = as_permissions(self)->record;
  return guarded([&] { return list_or_none(r.filesystem ? &r.filesystem->write : nullptr); });
}

PyObject* get_subprocess(PyObject* self, void*) {
  const std::optional<bool>& flag = as_permissions(self)->record.subprocess;
  if (!flag) Py_RETURN_NONE;
  return PyBool_FromLong(*flag);
}

PyGetSetDef kGetters[] = {
    {"network_outbound", get_network_outbound, nullptr, nullptr, nullptr},
    {"filesystem_read", get_filesystem_read, nullptr, nullptr, nullptr},
    {"filesystem_write", get_filesystem_write, nullptr, nullptr, nullptr},
    {"subprocess", get_subprocess, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>(
        "Permissions(network_outbound=None, fs_read=None, fs_write=None, subprocess=None)\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(permissions_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(permissions_dealloc)},
    {Py_tp_getset, kGetters},
    {0, nullptr},
};

// A dotted name without a package of its own: the class reports its module
// as "builtins" and its qualified name as "Permissions".
PyType_Spec kSpec = {
    "builtins.Permissions",
    static_cast<int>(sizeof(PermissionsObject)),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    kSlots,
};

std::atomic<PyObject*> type_slot{nullptr};
std::mutex type_mutex;

}  // namespace

PyObject* permissions_class() {
  return create_once(type_slot, type_mutex, [] { return PyType_FromSpec(&kSpec); });
}

// A null readers_ marks an access that holds no record, so there is no count to give back.
ReadAccess::~ReadAccess() {
  if (readers_ != nullptr) readers_->fetch_sub(1, std::memory_order_release);
}

// On success `out` counts as one reader until it is destroyed. It must not already hold a record,
// since both pointers are overwritten without giving back an earlier count. No Python reference is
// taken, so `obj` has to outlive `out`.
bool convert_permissions(PyObject* obj, const char* param, ReadAccess* out) {
  PyObject* cls = permissions_class();
  if (cls == nullptr) return false;
  if (Py_TYPE(obj) != reinterpret_cast<PyTypeObject*>(cls)) {  // the class allows no subclasses
    raise_type_mismatch(obj, param, "Permissions");
    return false;
  }
  PermissionsObject* p = as_permissions(obj);
  // fetch_add returns the value before the addition, so the count is already raised when the
  // exclusive bit is tested and the refusing branch has to lower it again.
  std::uint32_t before = p->readers.fetch_add(1, std::memory_order_acquire);
  if (before & kExclusive) {  // cannot happen: no operation takes exclusive access
    p->readers.fetch_sub(1, std::memory_order_release);
    raise_internal_fault("a permission set was held exclusively", __FILE__ ":" RZ_STRINGIFY(__LINE__));
    return false;
  }
  out->record_ = &p->record;
  out->readers_ = &p->readers;
  return true;
}

}  // namespace rz::py
