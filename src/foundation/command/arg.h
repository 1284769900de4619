// Argument objects of the command interpreter. A command declares one Arg per positional or switch
// and registers it with Command::AddPositional or Command::AddSwitch; the Reader stores the words of a
// command line into it. The command that declares an Arg owns it; the Arg knows its command only to
// report errors through the command's Reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Command;

// The kind of an argument, as Arg::Type returns it.
enum ArgKind : int32_t {
    ARG_STRING = 0,
    ARG_STRING_ARRAY = 1,
    ARG_NUMBER = 2,
    ARG_NUMBER_ARRAY = 3,
    ARG_BOOL = 4,
    ARG_DATETIME = 5,
};

class Arg {
  public:
    Arg() = default;
    virtual ~Arg() = default;
    Arg(const Arg&) = delete;
    Arg& operator=(const Arg&) = delete;

    // 1 once a value was stored (for a boolean: once its switch was given, in either form).
    virtual int IsSet() const { return m_Given; }
    virtual int Type() const = 0;
    // Stores (or, for arrays, appends) the value of one word. Returns 1, or 0 after the error was
    // reported through the owning command's Reader.
    virtual int SetValue(const char* text) = 0;
    virtual void SetRequired(int required = 1) { m_Required = required ? 1 : 0; }

    int IsRequired() const { return m_Required; }
    int IsArray() const { return Type() == ARG_STRING_ARRAY || Type() == ARG_NUMBER_ARRAY; }
    Command* GetCommand() const { return m_Command; }
    void SetCommand(Command* command) { m_Command = command; }

  protected:
    void MarkGiven() { m_Given = 1; }
    // Reports one error text through the owning command's Reader (standard output without one).
    void ReportError(const std::string& text) const;
    // ParseNumber of one word; 1 with *value, or 0 after its error was reported.
    int ParseNumberValue(const char* text, int useRange, int32_t minimum, int32_t maximum,
                         int32_t* value) const;

  private:
    int m_Given = 0;
    int m_Required = 0;
    Command* m_Command = nullptr;
};

class ArgString : public Arg {
  public:
    ArgString() = default;
    ~ArgString() override = default;
    int Type() const override { return ARG_STRING; }
    int SetValue(const char* text) override;
    const std::string& Value() const { return m_Value; }

  private:
    std::string m_Value;
};

class ArgStringArray : public Arg {
  public:
    int Type() const override { return ARG_STRING_ARRAY; }
    int SetValue(const char* text) override;
    const std::vector<std::string>& Values() const { return m_Values; }

  private:
    std::vector<std::string> m_Values;
};

// A 32-bit signed number; with a range, values outside [min, max] are refused.
class ArgNumber : public Arg {
  public:
    ArgNumber() = default;
    ArgNumber(int32_t minimum, int32_t maximum) : m_HasRange(1), m_Min(minimum), m_Max(maximum) {}
    ~ArgNumber() override = default;
    int Type() const override { return ARG_NUMBER; }
    int SetValue(const char* text) override;
    int32_t Value() const { return m_Value; }
    // The value used when the argument is not given; does not mark it as given.
    void SetDefault(int32_t value) { m_Value = value; }

  private:
    int m_HasRange = 0;
    int32_t m_Min = 0;
    int32_t m_Max = 0;
    int32_t m_Value = 0;
};

class ArgNumberArray : public Arg {
  public:
    ArgNumberArray() = default;
    ArgNumberArray(int32_t minimum, int32_t maximum) : m_HasRange(1), m_Min(minimum), m_Max(maximum) {}
    int Type() const override { return ARG_NUMBER_ARRAY; }
    int SetValue(const char* text) override;
    const std::vector<int32_t>& Values() const { return m_Values; }

  private:
    int m_HasRange = 0;
    int32_t m_Min = 0;
    int32_t m_Max = 0;
    std::vector<int32_t> m_Values;
};

// A flag, set by its switch alone ("/name" sets it, "/noname" clears it); a word value is refused.
class ArgBOOL : public Arg {
  public:
    explicit ArgBOOL(int value = 0) : m_Value(value ? 1 : 0) {}
    ~ArgBOOL() override = default;
    int Type() const override { return ARG_BOOL; }
    int SetValue(const char* text) override;
    // Sets the flag and marks it as given.
    void SetBool(int value);
    int Value() const { return m_Value; }

  private:
    int m_Value;
};

// A local date and time, stored as seconds since 1970-01-01 UTC.
class ArgDateTime : public Arg {
  public:
    ArgDateTime() = default;
    int Type() const override { return ARG_DATETIME; }
    int SetValue(const char* text) override;
    int64_t Value() const { return m_Value; }

  private:
    int64_t m_Value = 0;
};

// Reads a whole word as a base-10 number, else as base 16 ("0x" allowed, not required); values beyond
// the 32-bit range give the nearest limit. With useRange, the value must lie in [minimum, maximum].
// Returns 1 with *value set, or 0 with *error holding the interpreter's text.
int ParseNumber(const char* text, int useRange, int32_t minimum, int32_t maximum, int32_t* value,
                std::string* error);

// Reads "month/day/year [hour[:minute[:second]]] [AM|PM]" (blanks and "_" separate parts) as local
// time. Returns 1 with *seconds since 1970, or 0 with *error "Invalid date/time: %s".
int ParseDateTime(const char* text, int64_t* seconds, std::string* error);
