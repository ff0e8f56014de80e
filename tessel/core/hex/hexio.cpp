#include "tessel/core/hex/hexio.h"

#include "automation/error.h"

namespace tessel {

bool HEXIO::IsValidHexFile(const std::string& FileName,
                           const std::filesystem::path& self_link) noexcept {
  try {
    validation_fault_.clear();
    // An invalid file leaves no snapshot: a later load reads the file as the loader does.
    have_snapshot_ = false;
    snapshot_ = HexSnapshot();
    std::filesystem::path folder;
    try {
      folder = ProgramFolder(self_link);
    } catch (const automation::Error& e) {
      validation_fault_ = "the program's folder is unknown (" + e.description + ")";
      return false;
    }
    std::error_code error;
    std::filesystem::current_path(folder, error);
    if (error) {
      validation_fault_ = "the program's folder cannot be made current (" + error.message() + ")";
      return false;
    }
    HexSnapshot snapshot = HexSnapshot::Take(FileName, HexSnapshot::Purpose::kValidate);
    if (!snapshot.valid()) {
      validation_fault_ = snapshot.fault();
      return false;
    }
    snapshot_ = std::move(snapshot);
    snapshot_file_ = FileName;
    have_snapshot_ = true;
    return true;
  } catch (...) {
    if (validation_fault_.empty()) validation_fault_ = "the file cannot be read";
    return false;
  }
}

HEXIO::HEXIO() { hex_page_.fill(kNoByte); }

void HEXIO::LoadHexPage(const std::string& FileName, int32_t Address) {
  if (!have_snapshot_ || FileName != snapshot_file_) {
    snapshot_ = HexSnapshot::Take(FileName, HexSnapshot::Purpose::kLoad);
    snapshot_file_ = FileName;
    have_snapshot_ = true;
  }
  const int32_t base = Address / kPageSize * kPageSize;
  hex_page_ = snapshot_.Page(base);
  hex_page_base_ = base;
  hex_page_file_ = FileName;
}

int16_t HEXIO::GetHexByte(const std::string& FileName, int32_t Address) {
  if (Address < 0) return kNoByte;
  if (FileName != hex_page_file_ || Address / kPageSize != hex_page_base_ / kPageSize) {
    LoadHexPage(FileName, Address);
  }
  return hex_page_[Address & (kPageSize - 1)];
}

}  // namespace tessel
