// The expanded call context of one call, task, pre-routed call or message: it loads a bindata image,
// gives access to single variables by id or enterprise name, checks every value against the variables'
// definitions and produces an image again.
//
// Two states. Lists valid (after construction and after a successful parse): the scalar and array lists
// hold the truth and GetECCBindata rebuilds the image from them each time. Image loaded (after
// SetECCBindata): the lists are empty and GetECCBindata hands out the loaded image byte for byte; the
// first operation that needs the lists parses it (once), dropping entries the definitions refuse.
// Every refusal is a result code (ecc_errors.h) and changes nothing. Owned by its call, task or message;
// main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "messages/central/ecc/bindata.h"
#include "messages/central/ecc/ecc_config_management.h"

namespace ecc {

struct IDValueStruct {
    int32_t ExpandedCallVariableID = 0;
    int32_t array = 0;  // 0 for a scalar, 1 for an array element
    int32_t index = 0;  // 0 for a scalar
    std::string value;
};
struct NameValueStruct {
    std::string EnterpriseName;
    int32_t array = 0;
    int32_t index = 0;
    std::string value;
};

// The context over some source of definitions (GetDefinitionByName and GetDefinitionByID).
class ExpandedCallContextBase : public ParseBindataBase {
  public:
    ExpandedCallContextBase() = default;
    ExpandedCallContextBase(const ExpandedCallContextBase&) = default;
    ExpandedCallContextBase& operator=(const ExpandedCallContextBase&) = default;

    // The base checks extended with the definition (a missing one: -3 without a trace).
    int32_t ValidateScalar(int32_t id) override;
    int32_t ValidateArrayIndex(int32_t id, int32_t index) override;
    int32_t ValidateValueLength(int32_t id, const std::string& value) override;

    virtual int32_t GetDefinitionByName(const std::string& name, ECCExpandedCallVariable& definition) = 0;
    virtual int32_t GetDefinitionByID(int32_t id, ECCExpandedCallVariable& definition) = 0;

    // The one validating entry point of every carrier of a context: size 0 to 2000 (else -1) and a well
    // formed image (else the checker's code); on success the image is loaded and the lists emptied, on
    // refusal the context is unchanged. Size 0 (image may be null) empties the context.
    int32_t SetECCBindata(int32_t size, const uint8_t* image);
    // Size and address of the current image (the context's own 2000-byte buffer, valid until the next
    // change of the context). From valid lists the image is rebuilt: 0, or -12 with the cut image.
    int32_t GetECCBindata(int32_t& size, const uint8_t*& image);
    // Fills the lists from the loaded image once: 0 or the parser's code (the lists then stay empty and
    // the next operation tries again).
    int32_t ParseLists();

    int32_t GetScalarValue(int32_t id, std::string& value);
    int32_t GetScalarValueByName(const std::string& name, std::string& value);
    int32_t SetScalarValue(int32_t id, const std::string& value);
    int32_t SetScalarValueByName(const std::string& name, const std::string& value);
    int32_t GetArraySize(int32_t id, int32_t& count);
    int32_t GetArraySizeByName(const std::string& name, int32_t& count);
    int32_t GetArrayValue(int32_t id, int32_t index, std::string& value);
    int32_t GetArrayValueByName(const std::string& name, int32_t index, std::string& value);
    // An array shorter than index + 1 grows with empty values below the index.
    int32_t SetArrayValue(int32_t id, int32_t index, const std::string& value);
    int32_t SetArrayValueByName(const std::string& name, int32_t index, const std::string& value);

    // Scalars in list order, then each array's elements in index order. The list is emptied first.
    int32_t GetListByID(std::vector<IDValueStruct>& list);
    // The same walk with the enterprise names; ids without a definition are left out.
    int32_t GetListByName(std::vector<NameValueStruct>& list);
    // Append the variable table (by name or by id) to text, each line behind the prefix; an empty
    // context appends nothing.
    int32_t FormatVariables(const char* prefix, std::string& text);
    int32_t FormatVariables(std::string& text) { return FormatVariables("", text); }
    int32_t FormatVariablesByID(const char* prefix, std::string& text);
    int32_t FormatVariablesByID(std::string& text) { return FormatVariablesByID("", text); }
    // The same tables, one error trace per line.
    int32_t TraceVariables();
    int32_t TraceVariablesByID();

    bool ListsValid() const { return m_ListsValid; }

  protected:
    ~ExpandedCallContextBase() override = default;

  private:
    ScalarListEntryStruct* FindScalar(int32_t id);
    ArrayListEntryStruct* FindArray(int32_t id);

    ScalarList m_ScalarList;
    ArrayList m_ArrayList;
    int32_t m_BindataSize = 0;
    std::array<uint8_t, kMaxBindataSize> m_Bindata{};
    bool m_ListsValid = true;
};

// The context of the process: definitions from ECCConfigManagement.
class ExpandedCallContext : public ExpandedCallContextBase {
  public:
    ExpandedCallContext() = default;
    ExpandedCallContext(const ExpandedCallContext&) = default;
    ExpandedCallContext& operator=(const ExpandedCallContext&) = default;
    ~ExpandedCallContext() override = default;

    int32_t GetDefinitionByName(const std::string& name, ECCExpandedCallVariable& definition) override {
        return ECCConfigManagement::GetVariableByName(name, definition);
    }
    int32_t GetDefinitionByID(int32_t id, ECCExpandedCallVariable& definition) override {
        return ECCConfigManagement::GetVariable(id, definition);
    }
};

}  // namespace ecc
