#include "automation/com_records_win32.h"

#include <oleauto.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "automation/com_variant_win32.h"

namespace automation {
namespace {

// What COM holds a field of `kind` as: its bytes, or a SAFEARRAY.
size_t ValueSize(FieldKind kind) {
  switch (kind) {
    case FieldKind::kBool:
    case FieldKind::kInt16:
      return 2;
    case FieldKind::kInt32:
      return 4;
    case FieldKind::kByte:
      return 1;
    case FieldKind::kByteArray:
      return 0;
  }
  return 0;
}

// The bytes of a COM field of scalar type `vt`; 0 for any other type.
size_t ComValueSize(VARTYPE vt) {
  switch (vt) {
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
      return 4;
    case VT_I1:
    case VT_UI1:
      return 1;
    default:
      return 0;
  }
}

bool Holds(const TYPEDESC& com, FieldKind kind) {
  if (kind == FieldKind::kByteArray) {
    return com.vt == VT_SAFEARRAY && com.lptdesc && com.lptdesc->vt == VT_UI1;
  }
  return ComValueSize(com.vt) == ValueSize(kind);
}

// The record's fields as the type library gives them; false when it cannot be read.
bool ReadFields(ITypeInfo* type, WORD count, const RecordLayout& layout,
                std::vector<size_t>* offsets) {
  offsets->assign(layout.fields.size(), SIZE_MAX);
  for (WORD i = 0; i < count; ++i) {
    VARDESC* var = nullptr;
    if (FAILED(type->GetVarDesc(i, &var))) return false;
    BSTR name = nullptr;
    UINT names = 0;
    const bool named = SUCCEEDED(type->GetNames(var->memid, &name, 1, &names)) && names == 1;
    const std::string field = named ? FromBstr(name) : std::string();
    SysFreeString(name);
    for (size_t f = 0; f < layout.fields.size(); ++f) {
      if (field == layout.fields[f].name && var->varkind == VAR_PERINSTANCE &&
          Holds(var->elemdescVar.tdesc, layout.fields[f].kind)) {
        (*offsets)[f] = var->oInst;
      }
    }
    type->ReleaseVarDesc(var);
  }
  return std::ranges::find(*offsets, SIZE_MAX) == offsets->end();
}

// Every field within the record's `size` bytes: a type library that lays out no record (Wine's
// CreateTypeLib2 gives every field offset 0 and the record size 0) is refused.
bool Inside(const RecordLayout& layout, const std::vector<size_t>& offsets, size_t size) {
  for (size_t f = 0; f < offsets.size(); ++f) {
    const size_t width = layout.fields[f].kind == FieldKind::kByteArray
                             ? sizeof(SAFEARRAY*)
                             : ValueSize(layout.fields[f].kind);
    if (offsets[f] > size || width > size - offsets[f]) return false;
  }
  return true;
}

SAFEARRAY*& ArrayAt(void* com, size_t offset) {
  return *reinterpret_cast<SAFEARRAY**>(static_cast<std::byte*>(com) + offset);
}

}  // namespace

std::unique_ptr<ComRecordType> ComRecordType::Make(const RecordLayout& layout, ITypeInfo* type) {
  TYPEATTR* attr = nullptr;
  if (FAILED(type->GetTypeAttr(&attr))) return nullptr;
  const bool record = attr->typekind == TKIND_RECORD;
  const size_t size = attr->cbSizeInstance;
  const WORD count = attr->cVars;
  type->ReleaseTypeAttr(attr);
  std::vector<size_t> offsets;
  if (!record || !ReadFields(type, count, layout, &offsets) || !Inside(layout, offsets, size)) {
    return nullptr;
  }
  IRecordInfo* info = nullptr;
  if (FAILED(GetRecordInfoFromTypeInfo(type, &info))) return nullptr;
  std::unique_ptr<ComRecordType> made(new ComRecordType(layout, info));
  made->com_size_ = size;
  made->plain_ = size == layout.size && count == layout.fields.size();
  for (size_t f = 0; f < layout.fields.size(); ++f) {
    if (offsets[f] != layout.fields[f].offset || layout.fields[f].kind == FieldKind::kByteArray) {
      made->plain_ = false;
    }
  }
  made->com_offsets_ = std::move(offsets);
  return made;
}

ComRecordType::~ComRecordType() { info_->Release(); }

std::unique_ptr<std::byte[]> ComRecordType::NewCom() const {
  return std::make_unique<std::byte[]>(com_size_);
}

void ComRecordType::ToCom(const void* record, void* com) const {
  for (size_t f = 0; f < layout_.fields.size(); ++f) {
    const RecordField& field = layout_.fields[f];
    const auto* from = static_cast<const std::byte*>(record) + field.offset;
    if (field.kind == FieldKind::kByteArray) {
      SAFEARRAY*& array = ArrayAt(com, com_offsets_[f]);
      if (array) SafeArrayDestroy(array);
      array = ToSafeArray(*reinterpret_cast<const ByteArray*>(from));
    } else {
      std::memcpy(static_cast<std::byte*>(com) + com_offsets_[f], from, ValueSize(field.kind));
    }
  }
}

void ComRecordType::FromCom(const void* com, void* record) const {
  for (size_t f = 0; f < layout_.fields.size(); ++f) {
    const RecordField& field = layout_.fields[f];
    auto* to = static_cast<std::byte*>(record) + field.offset;
    if (field.kind == FieldKind::kByteArray) {
      *reinterpret_cast<ByteArray*>(to) =
          FromSafeArray(ArrayAt(const_cast<void*>(com), com_offsets_[f]));
    } else {
      std::memcpy(to, static_cast<const std::byte*>(com) + com_offsets_[f], ValueSize(field.kind));
    }
  }
}

void ComRecordType::DestroyArrays(void* com) const {
  for (size_t f = 0; f < layout_.fields.size(); ++f) {
    if (layout_.fields[f].kind != FieldKind::kByteArray) continue;
    SAFEARRAY*& array = ArrayAt(com, com_offsets_[f]);
    if (array) SafeArrayDestroy(array);
    array = nullptr;
  }
}

ComRecordTypes::~ComRecordTypes() {
  if (library_) library_->Release();
}

const ComRecordType* ComRecordTypes::For(const RecordLayout& layout) {
  for (const Made& m : made_) {
    if (m.type == layout.type) return m.made.get();
  }
  std::unique_ptr<ComRecordType> made;
  ITypeInfo* type = nullptr;
  if (library_ &&
      SUCCEEDED(library_->GetTypeInfoOfGuid(reinterpret_cast<const GUID&>(layout.type), &type))) {
    made = ComRecordType::Make(layout, type);
    type->Release();
  }
  made_.push_back({layout.type, std::move(made)});
  return made_.back().made.get();
}

bool RecordTypeOf(const VARIANT& in, Guid* type) {
  const VARIANT& v = V_VT(&in) == (VT_BYREF | VT_VARIANT) ? *V_VARIANTREF(&in) : in;
  if ((V_VT(&v) & ~VT_BYREF) != VT_RECORD || !V_RECORD(&v) || !V_RECORDINFO(&v)) return false;
  GUID guid{};
  if (FAILED(V_RECORDINFO(&v)->GetGuid(&guid))) return false;
  *type = reinterpret_cast<const Guid&>(guid);
  return true;
}

bool CallRecords::Take(const VARIANT& in, const ComRecordType& type, Variant* out) {
  Guid held;
  if (!RecordTypeOf(in, &held) || !(held == type.layout().type)) return false;
  const VARIANT& v = V_VT(&in) == (VT_BYREF | VT_VARIANT) ? *V_VARIANTREF(&in) : in;
  *out = TakeCom(V_RECORD(&v), type);
  return true;
}

Variant CallRecords::TakeCom(void* caller, const ComRecordType& type) {
  const RecordLayout& layout = type.layout();
  if (type.plain()) return Variant::Record({layout.type, caller, nullptr, &layout});
  std::shared_ptr<void> copy = layout.make();
  type.FromCom(caller, copy.get());
  copies_.push_back({caller, type, copy});
  return Variant::Record({layout.type, copy.get(), nullptr, &layout});
}

void CallRecords::GiveBack() {
  for (Copy& c : copies_) c.type.ToCom(c.copy.get(), c.caller);
}

bool ReturnedRecord(const RecordRef& record, const ComRecordType& type, VARIANT* out) {
  if (!(record.type == type.layout().type)) return false;
  void* com = type.info()->RecordCreate();
  if (!com) return false;
  type.ToCom(record.data, com);
  VariantInit(out);
  V_VT(out) = VT_RECORD;
  V_RECORD(out) = com;
  V_RECORDINFO(out) = type.info();
  type.info()->AddRef();  // the variant's own
  return true;
}

bool ReturnedInto(const RecordRef& record, const ComRecordType& type, void* out) {
  if (!(record.type == type.layout().type)) return false;
  std::memset(out, 0, type.com_size());
  type.ToCom(record.data, out);
  return true;
}

PassedRecords::~PassedRecords() {
  for (Copy& c : copies_) c.type.DestroyArrays(c.com.get());
}

bool PassedRecords::Pass(const RecordRef& record, VARIANT* out) {
  const ComRecordType* type = record.layout ? types_.For(*record.layout) : nullptr;
  if (!type) return false;
  void* passed = record.data;
  if (!type->plain()) {
    copies_.push_back({record.data, *type, type->NewCom()});
    type->ToCom(record.data, copies_.back().com.get());
    passed = copies_.back().com.get();
  }
  VariantInit(out);
  V_VT(out) = VT_RECORD | VT_BYREF;
  V_RECORD(out) = passed;
  V_RECORDINFO(out) = type->info();
  return true;
}

void PassedRecords::TakeBack() {
  for (Copy& c : copies_) c.type.FromCom(c.com.get(), c.caller);
}

bool ResultRecord(VARIANT* in, const ComRecordType& type, Variant* out) {
  Guid held;
  if (V_VT(in) != VT_RECORD || !RecordTypeOf(*in, &held) || !(held == type.layout().type)) {
    return false;
  }
  const RecordLayout& layout = type.layout();
  std::shared_ptr<void> record = layout.make();
  type.FromCom(V_RECORD(in), record.get());
  type.DestroyArrays(V_RECORD(in));
  *out = Variant::Record({layout.type, record.get(), record, &layout});
  V_RECORDINFO(in)->Release();
  VariantInit(in);
  return true;
}

}  // namespace automation
