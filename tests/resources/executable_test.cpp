// Checks the built launcher.exe as a file: the resources it carries and the
// DLLs it needs. The paths come on the command line, after GoogleTest's own
// flags: the launcher, then a probe built against the compiler's runtime DLLs.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::filesystem::path launcher_path;
std::filesystem::path dynamic_probe_path;

// ---- Resources, as the system's loader sees them ----

// The module loaded as data only: nothing of it runs.
class ResourceModule {
public:
    explicit ResourceModule(const std::filesystem::path& path)
        : module_(::LoadLibraryExW(path.c_str(), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE))
    {
    }
    ~ResourceModule()
    {
        if (module_ != nullptr) ::FreeLibrary(module_);
    }
    ResourceModule(const ResourceModule&) = delete;
    ResourceModule& operator=(const ResourceModule&) = delete;

    [[nodiscard]] HMODULE get() const { return module_; }

private:
    HMODULE module_;
};

// A resource name: a number, or a string copied out of the enumeration.
struct ResourceName {
    std::wstring text;
    WORD id = 0;
    [[nodiscard]] LPCWSTR get() const { return text.empty() ? MAKEINTRESOURCEW(id) : text.c_str(); }
};

[[nodiscard]] std::vector<ResourceName> resource_names(HMODULE module, LPCWSTR type)
{
    std::vector<ResourceName> names;
    const auto collect = [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR out) -> BOOL {
        auto& list = *reinterpret_cast<std::vector<ResourceName>*>(out);
        if (IS_INTRESOURCE(name)) {
            list.push_back({{}, static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name))});
        } else {
            list.push_back({name, 0});
        }
        return TRUE;
    };
    // With no resource of the type it fails with "type not found": an empty list.
    ::EnumResourceNamesW(module, type, collect, reinterpret_cast<LONG_PTR>(&names));
    return names;
}

[[nodiscard]] std::vector<std::uint8_t> resource_bytes(HMODULE module, LPCWSTR type, LPCWSTR name)
{
    HRSRC found = ::FindResourceW(module, name, type);
    if (found == nullptr) throw std::runtime_error("resource not found");
    HGLOBAL loaded = ::LoadResource(module, found);
    const DWORD size = ::SizeofResource(module, found);
    const auto* data = static_cast<const std::uint8_t*>(::LockResource(loaded));
    if (data == nullptr) throw std::runtime_error("resource not loaded");
    return {data, data + size};
}

[[nodiscard]] std::uint32_t little_endian(const std::vector<std::uint8_t>& bytes,
                                          std::size_t offset, std::size_t size)
{
    if (offset > bytes.size() || size > bytes.size() - offset) {
        throw std::out_of_range("read past the end of the data");
    }
    std::uint32_t value = 0;
    for (std::size_t i = size; i-- > 0;) value = (value << 8) | bytes[offset + i];
    return value;
}

class LauncherResources : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(module_.get(), nullptr)
            << "cannot load " << launcher_path << " as data, error " << ::GetLastError();
    }
    ResourceModule module_{launcher_path};
};

TEST_F(LauncherResources, CarriesOneIconGroupWithOne32By32ImageIn32BitColour)
{
    const auto groups = resource_names(module_.get(), RT_GROUP_ICON);
    ASSERT_EQ(groups.size(), 1u);
    const auto group = resource_bytes(module_.get(), RT_GROUP_ICON, groups[0].get());

    // The group's header: reserved, type 1 (icon), number of entries.
    EXPECT_EQ(little_endian(group, 0, 2), 0u);
    EXPECT_EQ(little_endian(group, 2, 2), 1u);
    ASSERT_EQ(little_endian(group, 4, 2), 1u);
    // One 14-byte entry: width, height, colour count, reserved, planes, bits
    // per pixel, size of the image, and the number of its icon resource.
    constexpr std::size_t entry = 6;
    ASSERT_EQ(group.size(), entry + 14);
    EXPECT_EQ(group[entry + 0], 32u);
    EXPECT_EQ(group[entry + 1], 32u);
    EXPECT_EQ(little_endian(group, entry + 6, 2), 32u);

    // The entry must name the one icon image there is, and say its size.
    const auto icons = resource_names(module_.get(), RT_ICON);
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(little_endian(group, entry + 12, 2), icons[0].id);
    const auto image = resource_bytes(module_.get(), RT_ICON, icons[0].get());
    EXPECT_EQ(little_endian(group, entry + 8, 4), image.size());
}

TEST_F(LauncherResources, IconImageIsA32BitBitmapOf32By32WithItsMask)
{
    const auto icons = resource_names(module_.get(), RT_ICON);
    ASSERT_EQ(icons.size(), 1u);
    const auto image = resource_bytes(module_.get(), RT_ICON, icons[0].get());

    BITMAPINFOHEADER header{};
    ASSERT_GE(image.size(), sizeof header);
    std::memcpy(&header, image.data(), sizeof header);
    EXPECT_EQ(header.biSize, sizeof header);
    EXPECT_EQ(header.biWidth, 32);
    // The height counts the colour image and the transparency mask together.
    EXPECT_EQ(header.biHeight, 64);
    EXPECT_EQ(header.biPlanes, 1);
    EXPECT_EQ(header.biBitCount, 32);
    EXPECT_EQ(header.biCompression, static_cast<DWORD>(BI_RGB));

    constexpr std::size_t pixels = 32 * 32;
    constexpr std::size_t mask_bytes = 32 * 4;
    ASSERT_EQ(image.size(), sizeof header + pixels * 4 + mask_bytes);
    // A drawn picture, not a blank or a filled square: some pixels are
    // transparent and some opaque.
    std::size_t transparent = 0;
    std::size_t opaque = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t alpha = image[sizeof header + i * 4 + 3];
        transparent += alpha == 0 ? 1 : 0;
        opaque += alpha == 255 ? 1 : 0;
    }
    EXPECT_GT(transparent, 0u);
    EXPECT_GT(opaque, 0u);
}

TEST_F(LauncherResources, CarriesNoVersionInformation)
{
    EXPECT_TRUE(resource_names(module_.get(), RT_VERSION).empty());
}

// ---- Imports, read from the file's import directories ----

[[nodiscard]] std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

template <typename T>
[[nodiscard]] T read_at(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    if (offset > bytes.size() || sizeof(T) > bytes.size() - offset) {
        throw std::out_of_range("read past the end of the file");
    }
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// The names of the DLLs that a 64-bit PE file imports, at load time or
// delayed, as the file spells them.
class ImportReader {
public:
    explicit ImportReader(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes))
    {
        const auto dos = read_at<IMAGE_DOS_HEADER>(bytes_, 0);
        if (dos.e_magic != IMAGE_DOS_SIGNATURE) throw std::runtime_error("not an executable");
        const auto nt_offset = static_cast<std::size_t>(dos.e_lfanew);
        nt_ = read_at<IMAGE_NT_HEADERS64>(bytes_, nt_offset);
        if (nt_.Signature != IMAGE_NT_SIGNATURE ||
            nt_.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
            throw std::runtime_error("not a 64-bit PE file");
        }
        const std::size_t first_section = nt_offset + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                                          nt_.FileHeader.SizeOfOptionalHeader;
        for (WORD i = 0; i < nt_.FileHeader.NumberOfSections; ++i) {
            sections_.push_back(read_at<IMAGE_SECTION_HEADER>(
                bytes_, first_section + i * IMAGE_SIZEOF_SECTION_HEADER));
        }
    }

    [[nodiscard]] std::vector<std::string> dll_names() const
    {
        std::vector<std::string> names;
        const auto imports = directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
        for (std::size_t at = imports;; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
            if (imports == 0) break;
            const auto d = read_at<IMAGE_IMPORT_DESCRIPTOR>(bytes_, at);
            if (d.Name == 0 && d.FirstThunk == 0) break;
            names.push_back(text_at(d.Name));
        }
        const auto delayed = directory(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT);
        for (std::size_t at = delayed;; at += sizeof(IMAGE_DELAYLOAD_DESCRIPTOR)) {
            if (delayed == 0) break;
            const auto d = read_at<IMAGE_DELAYLOAD_DESCRIPTOR>(bytes_, at);
            if (d.DllNameRVA == 0) break;
            names.push_back(text_at(d.DllNameRVA));
        }
        return names;
    }

private:
    // The file offset of a data directory, or 0 when the file has none.
    [[nodiscard]] std::size_t directory(int index) const
    {
        if (static_cast<DWORD>(index) >= nt_.OptionalHeader.NumberOfRvaAndSizes) return 0;
        const auto& entry = nt_.OptionalHeader.DataDirectory[index];
        return entry.VirtualAddress == 0 ? 0 : file_offset(entry.VirtualAddress);
    }

    [[nodiscard]] std::size_t file_offset(DWORD rva) const
    {
        for (const auto& s : sections_) {
            const DWORD extent = std::max(s.Misc.VirtualSize, s.SizeOfRawData);
            if (rva >= s.VirtualAddress && rva - s.VirtualAddress < extent) {
                return s.PointerToRawData + (rva - s.VirtualAddress);
            }
        }
        throw std::out_of_range("address outside every section");
    }

    [[nodiscard]] std::string text_at(DWORD rva) const
    {
        std::string text;
        for (std::size_t at = file_offset(rva);; ++at) {
            const char c = read_at<char>(bytes_, at);
            if (c == '\0') return text;
            text += c;
        }
    }

    std::vector<std::uint8_t> bytes_;
    IMAGE_NT_HEADERS64 nt_{};
    std::vector<IMAGE_SECTION_HEADER> sections_;
};

[[nodiscard]] std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return out;
}

// DLLs that every Windows system has. The compiler's runtime DLLs
// (libstdc++-6, libgcc_s_seh-1, libwinpthread-1) are not among them.
[[nodiscard]] bool is_system_dll(std::string_view name)
{
    static constexpr std::string_view system_dlls[] = {
        "kernel32.dll", "kernelbase.dll", "ntdll.dll",  "msvcrt.dll",  "ucrtbase.dll",
        "advapi32.dll", "user32.dll",     "gdi32.dll",  "shell32.dll", "shlwapi.dll",
        "ole32.dll",    "oleaut32.dll",   "bcrypt.dll", "ws2_32.dll",  "userenv.dll",
    };
    const std::string key = lower(name);
    return key.starts_with("api-ms-win-") ||
           std::find(std::begin(system_dlls), std::end(system_dlls), key) != std::end(system_dlls);
}

[[nodiscard]] std::vector<std::string> non_system(const std::vector<std::string>& names)
{
    std::vector<std::string> out;
    std::copy_if(names.begin(), names.end(), std::back_inserter(out),
                 [](const std::string& name) { return !is_system_dll(name); });
    return out;
}

[[nodiscard]] std::string joined(const std::vector<std::string>& names)
{
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
}

TEST(LauncherImports, NeedsOnlySystemDlls)
{
    const auto names = ImportReader(file_bytes(launcher_path)).dll_names();
    // Every Windows program imports KERNEL32: without it the table was not read.
    ASSERT_TRUE(std::any_of(names.begin(), names.end(),
                            [](const std::string& n) { return lower(n) == "kernel32.dll"; }))
        << "imports found: " << joined(names);
    EXPECT_EQ(non_system(names), std::vector<std::string>{}) << "imports found: " << joined(names);
}

TEST(LauncherImports, CheckFindsTheCompilerRuntimeInADynamicallyLinkedProgram)
{
    const auto names = ImportReader(file_bytes(dynamic_probe_path)).dll_names();
    // GCC's runtime, or Microsoft's when built with its compiler on Windows.
    const auto is_compiler_runtime = [](const std::string& name) {
        const std::string key = lower(name);
        return key.starts_with("libstdc++") || key.starts_with("libgcc_s") ||
               key.starts_with("msvcp") || key.starts_with("vcruntime");
    };
    const auto foreign = non_system(names);
    EXPECT_TRUE(std::any_of(foreign.begin(), foreign.end(), is_compiler_runtime))
        << "imports found: " << joined(names);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 3) {
        std::fputs("usage: resource_tests [gtest flags] LAUNCHER.exe DYNAMIC_PROBE.exe\n", stderr);
        return 2;
    }
    launcher_path = argv[1];
    dynamic_probe_path = argv[2];
    return RUN_ALL_TESTS();
}
