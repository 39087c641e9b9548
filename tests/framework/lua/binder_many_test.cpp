// One translation unit with 200 bindings of mixed signatures: it measures what the binder costs
// to compile, and calls a sample of the bindings. Generated once; edit freely.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <gmock/gmock.h>

#include "binderfixture.h"
#include "framework/lua/luabinder.h"

// A scoped enum does not convert implicitly to or from an integer, so member13, member34 and their
// repeats make the binder handle an enum type of its own, here with a one-byte base.
enum class ManyMode : uint8_t
{
    Off,
    On,
};

// An object created and used from Lua, with methods that read or write plain fields so that a
// call's effect can be seen through another method. The signatures repeat with a period of 38:
// members 0 to 37 are the first round, 38 to 75 the same without const, 76 to 113 the first round
// again, and 114 to 125 the start of another round without const. A const and a non-const member
// function have different pointer types, so the first two rounds are different work for a template
// that takes the pointer.
class ManyWidget : public LuaObject
{
public:
    bool member0() const { return m_flag; }
    int member1() const { return m_number; }
    uint32_t member2() const { return m_unsigned; }
    float member3() const { return m_ratio; }
    // The float is promoted before the multiplication, so the result is computed as a double: a
    // ratio of 1.5 gives 3.0.
    double member4() const { return m_ratio * 2.0; }
    std::string member5() const { return m_text; }
    TPoint<int> member6() const { return m_point; }
    TSize<int> member7() const { return m_size; }
    TRect<int> member8() const { return m_rect; }
    Color member9() const { return m_color; }
    // Returns another owner of the same object, not a copy of the object. The pointer is null
    // until member27 or one of its repeats has set it.
    std::shared_ptr<ManyWidget> member10() const { return m_other; }
    std::vector<std::string> member11() const { return m_list; }
    // The deque has exactly one element whatever m_other holds; with no object set, that element
    // is a null pointer.
    std::deque<std::shared_ptr<ManyWidget>> member12() const { return { m_other }; }
    ManyMode member13() const { return m_mode; }
    // Keeps the low eight bits only: a stored 300 comes back as 44.
    uint8_t member14() const { return static_cast<uint8_t>(m_number); }
    void member15(bool v) { m_flag = v; }
    void member16(int v) { m_number = v; }
    // The parameter type sets the range here, not the field: the argument is a byte by the time it
    // is widened to int, so at most 255 can be stored.
    void member17(uint8_t v) { m_number = v; }
    void member18(uint16_t v) { m_number = v; }
    void member19(uint32_t v) { m_unsigned = v; }
    void member20(float v) { m_ratio = v; }
    void member21(const std::string& v) { m_text = v; }
    // The view's characters are copied into the string, so nothing points into the caller's buffer
    // once the call returns. member21 stores the same text but needs a std::string to exist for
    // the call.
    void member22(std::string_view v) { m_text = v; }
    void member23(const TPoint<int>& v) { m_point = v; }
    void member24(const TSize<int>& v) { m_size = v; }
    void member25(const TRect<int>& v) { m_rect = v; }
    void member26(const Color& v) { m_color = v; }
    // Stores a shared owner, so the other widget lives at least as long as this one refers to it.
    // Passing null clears the field.
    void member27(const std::shared_ptr<ManyWidget>& v) { m_other = v; }
    // Both arguments end up in one number, so a lost argument shows in the sum: 2 and 3 store 5.
    void member28(int a, int b) { m_number = a + b; }
    // With b false the text is cleared and v is ignored; the view is turned into a string only
    // when it is kept.
    void member29(std::string_view v, bool b) { m_text = b ? std::string(v) : std::string(); }
    void member30(int a, const Color& c)
    {
        m_number = a;
        m_color = c;
    }
    bool member31(const TPoint<int>& p) const { return p == m_point; }
    // Gives the stored object only when the id equals the current text, and null otherwise, so one
    // signature can produce both an object and no object.
    std::shared_ptr<ManyWidget> member32(const std::string& id) { return id == m_text ? m_other : nullptr; }
    // Index 0 is the only one that gives the stored object. Negative and larger indexes give null
    // instead of failing.
    std::shared_ptr<ManyWidget> member33(int index) { return index == 0 ? m_other : nullptr; }
    void member34(ManyMode mode) { m_mode = mode; }
    void member35(const std::vector<std::string>& v) { m_list = v; }
    // The longest parameter list in the class, with three different parameter types. The two
    // integers are added as in member28, so the call ('t', 2, 3, 'red') leaves the text t, the
    // number 5 and the colour red.
    void member36(std::string_view t, int a, int b, const Color& c)
    {
        m_text = t;
        m_number = a + b;
        m_color = c;
    }
    // Tells a null pointer from an object by returning 0 or 1, without touching the object itself.
    int member37(const std::shared_ptr<ManyWidget>& w) { return w ? 1 : 0; }
    // From here to member75 the bodies of members 0 to 37 come again, all without const. A change
    // to a method of the first round has to be repeated here and in the later rounds if they are
    // to stay alike.
    bool member38() { return m_flag; }
    int member39() { return m_number; }
    uint32_t member40() { return m_unsigned; }
    float member41() { return m_ratio; }
    double member42() { return m_ratio * 2.0; }
    std::string member43() { return m_text; }
    TPoint<int> member44() { return m_point; }
    TSize<int> member45() { return m_size; }
    TRect<int> member46() { return m_rect; }
    Color member47() { return m_color; }
    std::shared_ptr<ManyWidget> member48() { return m_other; }
    std::vector<std::string> member49() { return m_list; }
    std::deque<std::shared_ptr<ManyWidget>> member50() { return { m_other }; }
    ManyMode member51() { return m_mode; }
    uint8_t member52() { return static_cast<uint8_t>(m_number); }
    void member53(bool v) { m_flag = v; }
    void member54(int v) { m_number = v; }
    void member55(uint8_t v) { m_number = v; }
    void member56(uint16_t v) { m_number = v; }
    void member57(uint32_t v) { m_unsigned = v; }
    void member58(float v) { m_ratio = v; }
    void member59(const std::string& v) { m_text = v; }
    void member60(std::string_view v) { m_text = v; }
    void member61(const TPoint<int>& v) { m_point = v; }
    void member62(const TSize<int>& v) { m_size = v; }
    void member63(const TRect<int>& v) { m_rect = v; }
    void member64(const Color& v) { m_color = v; }
    void member65(const std::shared_ptr<ManyWidget>& v) { m_other = v; }
    void member66(int a, int b) { m_number = a + b; }
    void member67(std::string_view v, bool b) { m_text = b ? std::string(v) : std::string(); }
    void member68(int a, const Color& c)
    {
        m_number = a;
        m_color = c;
    }
    bool member69(const TPoint<int>& p) { return p == m_point; }
    std::shared_ptr<ManyWidget> member70(const std::string& id) { return id == m_text ? m_other : nullptr; }
    std::shared_ptr<ManyWidget> member71(int index) { return index == 0 ? m_other : nullptr; }
    void member72(ManyMode mode) { m_mode = mode; }
    void member73(const std::vector<std::string>& v) { m_list = v; }
    void member74(std::string_view t, int a, int b, const Color& c)
    {
        m_text = t;
        m_number = a + b;
        m_color = c;
    }
    int member75(const std::shared_ptr<ManyWidget>& w) { return w ? 1 : 0; }
    // The third round, with const where the first has it. These pointers have the same types as
    // those of members 0 to 37, but they are separate functions with their own names in Lua.
    bool member76() const { return m_flag; }
    int member77() const { return m_number; }
    uint32_t member78() const { return m_unsigned; }
    float member79() const { return m_ratio; }
    double member80() const { return m_ratio * 2.0; }
    std::string member81() const { return m_text; }
    TPoint<int> member82() const { return m_point; }
    TSize<int> member83() const { return m_size; }
    TRect<int> member84() const { return m_rect; }
    Color member85() const { return m_color; }
    std::shared_ptr<ManyWidget> member86() const { return m_other; }
    std::vector<std::string> member87() const { return m_list; }
    std::deque<std::shared_ptr<ManyWidget>> member88() const { return { m_other }; }
    ManyMode member89() const { return m_mode; }
    uint8_t member90() const { return static_cast<uint8_t>(m_number); }
    void member91(bool v) { m_flag = v; }
    void member92(int v) { m_number = v; }
    void member93(uint8_t v) { m_number = v; }
    void member94(uint16_t v) { m_number = v; }
    void member95(uint32_t v) { m_unsigned = v; }
    void member96(float v) { m_ratio = v; }
    void member97(const std::string& v) { m_text = v; }
    void member98(std::string_view v) { m_text = v; }
    void member99(const TPoint<int>& v) { m_point = v; }
    void member100(const TSize<int>& v) { m_size = v; }
    void member101(const TRect<int>& v) { m_rect = v; }
    void member102(const Color& v) { m_color = v; }
    void member103(const std::shared_ptr<ManyWidget>& v) { m_other = v; }
    void member104(int a, int b) { m_number = a + b; }
    void member105(std::string_view v, bool b) { m_text = b ? std::string(v) : std::string(); }
    void member106(int a, const Color& c)
    {
        m_number = a;
        m_color = c;
    }
    bool member107(const TPoint<int>& p) const { return p == m_point; }
    std::shared_ptr<ManyWidget> member108(const std::string& id) { return id == m_text ? m_other : nullptr; }
    std::shared_ptr<ManyWidget> member109(int index) { return index == 0 ? m_other : nullptr; }
    void member110(ManyMode mode) { m_mode = mode; }
    void member111(const std::vector<std::string>& v) { m_list = v; }
    void member112(std::string_view t, int a, int b, const Color& c)
    {
        m_text = t;
        m_number = a + b;
        m_color = c;
    }
    int member113(const std::shared_ptr<ManyWidget>& w) { return w ? 1 : 0; }
    // The last round stops at member125, the list getter, so it has neither the deque and enum
    // getters nor the setters.
    bool member114() { return m_flag; }
    int member115() { return m_number; }
    uint32_t member116() { return m_unsigned; }
    float member117() { return m_ratio; }
    double member118() { return m_ratio * 2.0; }
    std::string member119() { return m_text; }
    TPoint<int> member120() { return m_point; }
    TSize<int> member121() { return m_size; }
    TRect<int> member122() { return m_rect; }
    Color member123() { return m_color; }
    std::shared_ptr<ManyWidget> member124() { return m_other; }
    std::vector<std::string> member125() { return m_list; }

    // The defaults are visible to the test: a new widget reports false, 0 and no other widget
    // until a setter has run.
    bool m_flag{ false };
    int m_number{ 0 };
    uint32_t m_unsigned{ 0 };
    float m_ratio{ 0 };
    std::string m_text;
    TPoint<int> m_point;
    TSize<int> m_size;
    TRect<int> m_rect;
    Color m_color;
    // An owning pointer. Two widgets that refer to each other through it would keep each other
    // alive.
    std::shared_ptr<ManyWidget> m_other;
    std::vector<std::string> m_list;
    ManyMode m_mode{ ManyMode::Off };
};

// A plain class without LuaObject as a base: Lua reaches it through bindings tied to one instance
// and never holds an object of this type. Its signatures repeat with a period of 27: calls 0 to
// 26, the same again as 27 to 53, and the first eight once more as 54 to 61. None of them is
// const, so matching calls have identical pointer types.
class ManyService
{
public:
    bool call0(const std::string& f) { return f == m_text; }
    bool call1() { return m_flag; }
    // Keeps the low sixteen bits: a stored 70000 comes back as 4464.
    uint16_t call2() { return static_cast<uint16_t>(m_number); }
    std::string call3() { return m_text; }
    void call4() { ++m_number; }
    int call5() { return m_number; }
    void call6(uint32_t v) { m_number = static_cast<int>(v); }
    void call7(uint16_t v) { m_number = v; }
    // The one number serves as both width and height, so 3 gives a size of 3 by 3.
    TSize<int> call8() { return TSize<int>(m_number, m_number); }
    void call9(float v) { m_ratio = v; }
    void call10(bool v) { m_flag = v; }
    // Takes the string by value and moves it into the field, the third way of passing text beside
    // a const reference and a view.
    void call11(std::string v) { m_text = std::move(v); }
    int call12(const std::string& v) { return static_cast<int>(v.size()); }
    bool call13(int v) { return v == m_number; }
    void call14(std::string_view v) { m_text = v; }
    void call15(int v) { m_number = v; }
    uint8_t call16() { return static_cast<uint8_t>(m_number); }
    // The number is widened before the shift; shifting an int by 33 would be undefined. A stored 3
    // gives 3 * 8589934592 = 25769803776, which does not fit in 32 bits, so a binder that narrowed
    // the result would be noticed.
    int64_t call17() { return int64_t(m_number) << 33; }
    // One entry, with the current text as both key and value.
    std::map<std::string, std::string> call18() { return { { m_text, m_text } }; }
    // Returns n copies of a value above the largest 32-bit signed integer, so a conversion through
    // int would change it. With n at 0 the vector is empty.
    std::vector<uint32_t> call19(uint32_t n) { return std::vector<uint32_t>(n, 4000000000u); }
    // Only stores the function; nothing is run here. It is called later through m_callback, after
    // the Lua call that passed it has returned, so the wrapped function has to stay valid until
    // then.
    void call20(const std::function<void()>& f) { m_callback = f; }
    // A tuple reaches Lua as several results, not as a table: after storing abc, call21(7) returns
    // 7 and then abc.
    std::tuple<int, std::string> call21(int v) { return { v, m_text }; }
    std::unordered_map<std::string, std::string> call22(std::string k) { return { { k, m_text } }; }
    // Counts distinct strings, as the set drops duplicates before the size is taken: a, a and b
    // store 2.
    void call23(const std::set<std::string>& s) { m_number = static_cast<int>(s.size()); }
    // Either branch returns a string: a in decimal when b is true, the stored text when it is not.
    // The number is ignored in the second case.
    std::string call24(int a, bool b) { return b ? std::to_string(a) : m_text; }
    std::string call25(const std::string& a, const std::string& b) { return a + b; }
    // Adds both lengths and c, so each argument affects the result: ab, c and 1 give 2 + 1 + 1 =
    // 4.
    int call26(const std::string& a, const std::string& b, int c) { return static_cast<int>(a.size() + b.size()) + c; }
    // Calls 0 to 26 again under new numbers, on the same fields: call38 changes the text that
    // call3 returns.
    bool call27(const std::string& f) { return f == m_text; }
    bool call28() { return m_flag; }
    uint16_t call29() { return static_cast<uint16_t>(m_number); }
    std::string call30() { return m_text; }
    void call31() { ++m_number; }
    int call32() { return m_number; }
    void call33(uint32_t v) { m_number = static_cast<int>(v); }
    void call34(uint16_t v) { m_number = v; }
    TSize<int> call35() { return TSize<int>(m_number, m_number); }
    void call36(float v) { m_ratio = v; }
    void call37(bool v) { m_flag = v; }
    void call38(std::string v) { m_text = std::move(v); }
    int call39(const std::string& v) { return static_cast<int>(v.size()); }
    bool call40(int v) { return v == m_number; }
    void call41(std::string_view v) { m_text = v; }
    void call42(int v) { m_number = v; }
    uint8_t call43() { return static_cast<uint8_t>(m_number); }
    int64_t call44() { return int64_t(m_number) << 33; }
    std::map<std::string, std::string> call45() { return { { m_text, m_text } }; }
    std::vector<uint32_t> call46(uint32_t n) { return std::vector<uint32_t>(n, 4000000000u); }
    void call47(const std::function<void()>& f) { m_callback = f; }
    std::tuple<int, std::string> call48(int v) { return { v, m_text }; }
    std::unordered_map<std::string, std::string> call49(std::string k) { return { { k, m_text } }; }
    void call50(const std::set<std::string>& s) { m_number = static_cast<int>(s.size()); }
    std::string call51(int a, bool b) { return b ? std::to_string(a) : m_text; }
    std::string call52(const std::string& a, const std::string& b) { return a + b; }
    int call53(const std::string& a, const std::string& b, int c) { return static_cast<int>(a.size() + b.size()) + c; }
    // The third round ends after eight calls, with the uint16_t setter, so it has no size, map or
    // callback signatures.
    bool call54(const std::string& f) { return f == m_text; }
    bool call55() { return m_flag; }
    uint16_t call56() { return static_cast<uint16_t>(m_number); }
    std::string call57() { return m_text; }
    void call58() { ++m_number; }
    int call59() { return m_number; }
    void call60(uint32_t v) { m_number = static_cast<int>(v); }
    void call61(uint16_t v) { m_number = v; }

    bool m_flag{ false };
    int m_number{ 0 };
    float m_ratio{ 0 };
    std::string m_text;
    // Empty until call20 or call47 stores a function; calling it while empty throws
    // std::bad_function_call.
    std::function<void()> m_callback;
};

namespace {

// The one instance behind all g_many bindings. Its address is passed when they are registered, so
// the object has to keep its place while they can be called; being a global, it does.
ManyService g_manyService;

// Each function adds its own number, so the result shows which one was reached: manyFree3(1) has
// to be 4, where a mixed-up registration would give another value.
int manyFree0(int value) { return value + 0; }
int manyFree1(int value) { return value + 1; }
int manyFree2(int value) { return value + 2; }
int manyFree3(int value) { return value + 3; }
int manyFree4(int value) { return value + 4; }
int manyFree5(int value) { return value + 5; }

// Registers everything under names equal to the C++ ones, so the number in a Lua call leads
// straight to the method. The class and the singleton are each declared before anything is added
// to them. A method added above needs a line here as well, and the total given below the function
// then changes.
void registerManyBindings()
{
    g_lua.declareClass<ManyWidget, LuaObject>();
    // A class function has no object to work on and is called with a dot: ManyWidget.create().
    // Returning a shared pointer lets Lua and C++ own the widget together.
    g_lua.exposeClassFunction<ManyWidget>("create", [] { return std::make_shared<ManyWidget>(); });
    // The signature is deduced from the method pointer, which works because none of these names is
    // overloaded. A second overload would make the plain address ambiguous and need a cast to pick
    // one.
    g_lua.exposeClassMethod<ManyWidget>("member0", &ManyWidget::member0);
    g_lua.exposeClassMethod<ManyWidget>("member1", &ManyWidget::member1);
    g_lua.exposeClassMethod<ManyWidget>("member2", &ManyWidget::member2);
    g_lua.exposeClassMethod<ManyWidget>("member3", &ManyWidget::member3);
    g_lua.exposeClassMethod<ManyWidget>("member4", &ManyWidget::member4);
    g_lua.exposeClassMethod<ManyWidget>("member5", &ManyWidget::member5);
    g_lua.exposeClassMethod<ManyWidget>("member6", &ManyWidget::member6);
    g_lua.exposeClassMethod<ManyWidget>("member7", &ManyWidget::member7);
    g_lua.exposeClassMethod<ManyWidget>("member8", &ManyWidget::member8);
    g_lua.exposeClassMethod<ManyWidget>("member9", &ManyWidget::member9);
    g_lua.exposeClassMethod<ManyWidget>("member10", &ManyWidget::member10);
    g_lua.exposeClassMethod<ManyWidget>("member11", &ManyWidget::member11);
    g_lua.exposeClassMethod<ManyWidget>("member12", &ManyWidget::member12);
    g_lua.exposeClassMethod<ManyWidget>("member13", &ManyWidget::member13);
    g_lua.exposeClassMethod<ManyWidget>("member14", &ManyWidget::member14);
    // First of the setters, whose argument has to be converted from a Lua value to the parameter
    // type. The getters above convert only a result.
    g_lua.exposeClassMethod<ManyWidget>("member15", &ManyWidget::member15);
    g_lua.exposeClassMethod<ManyWidget>("member16", &ManyWidget::member16);
    g_lua.exposeClassMethod<ManyWidget>("member17", &ManyWidget::member17);
    g_lua.exposeClassMethod<ManyWidget>("member18", &ManyWidget::member18);
    g_lua.exposeClassMethod<ManyWidget>("member19", &ManyWidget::member19);
    g_lua.exposeClassMethod<ManyWidget>("member20", &ManyWidget::member20);
    g_lua.exposeClassMethod<ManyWidget>("member21", &ManyWidget::member21);
    g_lua.exposeClassMethod<ManyWidget>("member22", &ManyWidget::member22);
    g_lua.exposeClassMethod<ManyWidget>("member23", &ManyWidget::member23);
    g_lua.exposeClassMethod<ManyWidget>("member24", &ManyWidget::member24);
    g_lua.exposeClassMethod<ManyWidget>("member25", &ManyWidget::member25);
    g_lua.exposeClassMethod<ManyWidget>("member26", &ManyWidget::member26);
    g_lua.exposeClassMethod<ManyWidget>("member27", &ManyWidget::member27);
    g_lua.exposeClassMethod<ManyWidget>("member28", &ManyWidget::member28);
    g_lua.exposeClassMethod<ManyWidget>("member29", &ManyWidget::member29);
    g_lua.exposeClassMethod<ManyWidget>("member30", &ManyWidget::member30);
    g_lua.exposeClassMethod<ManyWidget>("member31", &ManyWidget::member31);
    g_lua.exposeClassMethod<ManyWidget>("member32", &ManyWidget::member32);
    g_lua.exposeClassMethod<ManyWidget>("member33", &ManyWidget::member33);
    // The enum is the parameter here, while member13 above has it as the result, so both
    // directions of the conversion are compiled.
    g_lua.exposeClassMethod<ManyWidget>("member34", &ManyWidget::member34);
    g_lua.exposeClassMethod<ManyWidget>("member35", &ManyWidget::member35);
    g_lua.exposeClassMethod<ManyWidget>("member36", &ManyWidget::member36);
    g_lua.exposeClassMethod<ManyWidget>("member37", &ManyWidget::member37);
    // Start of the round without const: bool (ManyWidget::*)() is a different type from the bool
    // (ManyWidget::*)() const of member0.
    g_lua.exposeClassMethod<ManyWidget>("member38", &ManyWidget::member38);
    g_lua.exposeClassMethod<ManyWidget>("member39", &ManyWidget::member39);
    g_lua.exposeClassMethod<ManyWidget>("member40", &ManyWidget::member40);
    g_lua.exposeClassMethod<ManyWidget>("member41", &ManyWidget::member41);
    g_lua.exposeClassMethod<ManyWidget>("member42", &ManyWidget::member42);
    g_lua.exposeClassMethod<ManyWidget>("member43", &ManyWidget::member43);
    g_lua.exposeClassMethod<ManyWidget>("member44", &ManyWidget::member44);
    g_lua.exposeClassMethod<ManyWidget>("member45", &ManyWidget::member45);
    g_lua.exposeClassMethod<ManyWidget>("member46", &ManyWidget::member46);
    g_lua.exposeClassMethod<ManyWidget>("member47", &ManyWidget::member47);
    g_lua.exposeClassMethod<ManyWidget>("member48", &ManyWidget::member48);
    g_lua.exposeClassMethod<ManyWidget>("member49", &ManyWidget::member49);
    g_lua.exposeClassMethod<ManyWidget>("member50", &ManyWidget::member50);
    g_lua.exposeClassMethod<ManyWidget>("member51", &ManyWidget::member51);
    g_lua.exposeClassMethod<ManyWidget>("member52", &ManyWidget::member52);
    g_lua.exposeClassMethod<ManyWidget>("member53", &ManyWidget::member53);
    g_lua.exposeClassMethod<ManyWidget>("member54", &ManyWidget::member54);
    g_lua.exposeClassMethod<ManyWidget>("member55", &ManyWidget::member55);
    g_lua.exposeClassMethod<ManyWidget>("member56", &ManyWidget::member56);
    g_lua.exposeClassMethod<ManyWidget>("member57", &ManyWidget::member57);
    g_lua.exposeClassMethod<ManyWidget>("member58", &ManyWidget::member58);
    g_lua.exposeClassMethod<ManyWidget>("member59", &ManyWidget::member59);
    g_lua.exposeClassMethod<ManyWidget>("member60", &ManyWidget::member60);
    g_lua.exposeClassMethod<ManyWidget>("member61", &ManyWidget::member61);
    g_lua.exposeClassMethod<ManyWidget>("member62", &ManyWidget::member62);
    g_lua.exposeClassMethod<ManyWidget>("member63", &ManyWidget::member63);
    g_lua.exposeClassMethod<ManyWidget>("member64", &ManyWidget::member64);
    g_lua.exposeClassMethod<ManyWidget>("member65", &ManyWidget::member65);
    g_lua.exposeClassMethod<ManyWidget>("member66", &ManyWidget::member66);
    g_lua.exposeClassMethod<ManyWidget>("member67", &ManyWidget::member67);
    g_lua.exposeClassMethod<ManyWidget>("member68", &ManyWidget::member68);
    g_lua.exposeClassMethod<ManyWidget>("member69", &ManyWidget::member69);
    g_lua.exposeClassMethod<ManyWidget>("member70", &ManyWidget::member70);
    g_lua.exposeClassMethod<ManyWidget>("member71", &ManyWidget::member71);
    g_lua.exposeClassMethod<ManyWidget>("member72", &ManyWidget::member72);
    g_lua.exposeClassMethod<ManyWidget>("member73", &ManyWidget::member73);
    g_lua.exposeClassMethod<ManyWidget>("member74", &ManyWidget::member74);
    g_lua.exposeClassMethod<ManyWidget>("member75", &ManyWidget::member75);
    // The pointer types of the first round return here with other functions behind them, so the
    // function to call has to come from the pointer's value and cannot follow from its type.
    g_lua.exposeClassMethod<ManyWidget>("member76", &ManyWidget::member76);
    g_lua.exposeClassMethod<ManyWidget>("member77", &ManyWidget::member77);
    g_lua.exposeClassMethod<ManyWidget>("member78", &ManyWidget::member78);
    g_lua.exposeClassMethod<ManyWidget>("member79", &ManyWidget::member79);
    g_lua.exposeClassMethod<ManyWidget>("member80", &ManyWidget::member80);
    g_lua.exposeClassMethod<ManyWidget>("member81", &ManyWidget::member81);
    g_lua.exposeClassMethod<ManyWidget>("member82", &ManyWidget::member82);
    g_lua.exposeClassMethod<ManyWidget>("member83", &ManyWidget::member83);
    g_lua.exposeClassMethod<ManyWidget>("member84", &ManyWidget::member84);
    g_lua.exposeClassMethod<ManyWidget>("member85", &ManyWidget::member85);
    g_lua.exposeClassMethod<ManyWidget>("member86", &ManyWidget::member86);
    g_lua.exposeClassMethod<ManyWidget>("member87", &ManyWidget::member87);
    g_lua.exposeClassMethod<ManyWidget>("member88", &ManyWidget::member88);
    g_lua.exposeClassMethod<ManyWidget>("member89", &ManyWidget::member89);
    g_lua.exposeClassMethod<ManyWidget>("member90", &ManyWidget::member90);
    g_lua.exposeClassMethod<ManyWidget>("member91", &ManyWidget::member91);
    g_lua.exposeClassMethod<ManyWidget>("member92", &ManyWidget::member92);
    g_lua.exposeClassMethod<ManyWidget>("member93", &ManyWidget::member93);
    g_lua.exposeClassMethod<ManyWidget>("member94", &ManyWidget::member94);
    g_lua.exposeClassMethod<ManyWidget>("member95", &ManyWidget::member95);
    g_lua.exposeClassMethod<ManyWidget>("member96", &ManyWidget::member96);
    g_lua.exposeClassMethod<ManyWidget>("member97", &ManyWidget::member97);
    g_lua.exposeClassMethod<ManyWidget>("member98", &ManyWidget::member98);
    g_lua.exposeClassMethod<ManyWidget>("member99", &ManyWidget::member99);
    g_lua.exposeClassMethod<ManyWidget>("member100", &ManyWidget::member100);
    g_lua.exposeClassMethod<ManyWidget>("member101", &ManyWidget::member101);
    g_lua.exposeClassMethod<ManyWidget>("member102", &ManyWidget::member102);
    g_lua.exposeClassMethod<ManyWidget>("member103", &ManyWidget::member103);
    g_lua.exposeClassMethod<ManyWidget>("member104", &ManyWidget::member104);
    g_lua.exposeClassMethod<ManyWidget>("member105", &ManyWidget::member105);
    g_lua.exposeClassMethod<ManyWidget>("member106", &ManyWidget::member106);
    g_lua.exposeClassMethod<ManyWidget>("member107", &ManyWidget::member107);
    g_lua.exposeClassMethod<ManyWidget>("member108", &ManyWidget::member108);
    g_lua.exposeClassMethod<ManyWidget>("member109", &ManyWidget::member109);
    g_lua.exposeClassMethod<ManyWidget>("member110", &ManyWidget::member110);
    g_lua.exposeClassMethod<ManyWidget>("member111", &ManyWidget::member111);
    g_lua.exposeClassMethod<ManyWidget>("member112", &ManyWidget::member112);
    g_lua.exposeClassMethod<ManyWidget>("member113", &ManyWidget::member113);
    g_lua.exposeClassMethod<ManyWidget>("member114", &ManyWidget::member114);
    g_lua.exposeClassMethod<ManyWidget>("member115", &ManyWidget::member115);
    g_lua.exposeClassMethod<ManyWidget>("member116", &ManyWidget::member116);
    g_lua.exposeClassMethod<ManyWidget>("member117", &ManyWidget::member117);
    g_lua.exposeClassMethod<ManyWidget>("member118", &ManyWidget::member118);
    g_lua.exposeClassMethod<ManyWidget>("member119", &ManyWidget::member119);
    g_lua.exposeClassMethod<ManyWidget>("member120", &ManyWidget::member120);
    g_lua.exposeClassMethod<ManyWidget>("member121", &ManyWidget::member121);
    g_lua.exposeClassMethod<ManyWidget>("member122", &ManyWidget::member122);
    g_lua.exposeClassMethod<ManyWidget>("member123", &ManyWidget::member123);
    g_lua.exposeClassMethod<ManyWidget>("member124", &ManyWidget::member124);
    g_lua.exposeClassMethod<ManyWidget>("member125", &ManyWidget::member125);
    // The name is repeated as a string in each of the lines below, so a change here has to be made
    // there too; the compiler cannot notice a mismatch.
    g_lua.declareSingleton("g_many");
    // The object is fixed at registration, so Lua calls these with a dot and passes no object:
    // g_many.call15(3). All 62 lines name the same instance and therefore share its state.
    g_lua.exposeSingletonMethod("g_many", "call0", &ManyService::call0, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call1", &ManyService::call1, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call2", &ManyService::call2, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call3", &ManyService::call3, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call4", &ManyService::call4, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call5", &ManyService::call5, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call6", &ManyService::call6, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call7", &ManyService::call7, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call8", &ManyService::call8, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call9", &ManyService::call9, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call10", &ManyService::call10, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call11", &ManyService::call11, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call12", &ManyService::call12, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call13", &ManyService::call13, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call14", &ManyService::call14, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call15", &ManyService::call15, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call16", &ManyService::call16, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call17", &ManyService::call17, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call18", &ManyService::call18, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call19", &ManyService::call19, &g_manyService);
    // The binder has to wrap a Lua function in a std::function here, the opposite direction to the
    // other bindings, which make C++ callable from Lua.
    g_lua.exposeSingletonMethod("g_many", "call20", &ManyService::call20, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call21", &ManyService::call21, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call22", &ManyService::call22, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call23", &ManyService::call23, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call24", &ManyService::call24, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call25", &ManyService::call25, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call26", &ManyService::call26, &g_manyService);
    // Second round of the service signatures, registered for the same instance.
    g_lua.exposeSingletonMethod("g_many", "call27", &ManyService::call27, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call28", &ManyService::call28, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call29", &ManyService::call29, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call30", &ManyService::call30, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call31", &ManyService::call31, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call32", &ManyService::call32, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call33", &ManyService::call33, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call34", &ManyService::call34, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call35", &ManyService::call35, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call36", &ManyService::call36, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call37", &ManyService::call37, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call38", &ManyService::call38, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call39", &ManyService::call39, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call40", &ManyService::call40, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call41", &ManyService::call41, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call42", &ManyService::call42, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call43", &ManyService::call43, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call44", &ManyService::call44, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call45", &ManyService::call45, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call46", &ManyService::call46, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call47", &ManyService::call47, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call48", &ManyService::call48, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call49", &ManyService::call49, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call50", &ManyService::call50, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call51", &ManyService::call51, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call52", &ManyService::call52, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call53", &ManyService::call53, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call54", &ManyService::call54, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call55", &ManyService::call55, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call56", &ManyService::call56, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call57", &ManyService::call57, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call58", &ManyService::call58, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call59", &ManyService::call59, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call60", &ManyService::call60, &g_manyService);
    g_lua.exposeSingletonMethod("g_many", "call61", &ManyService::call61, &g_manyService);
    // Plain functions need neither an object nor a table; they become Lua globals called by name
    // alone.
    g_lua.exposeGlobalFunction("manyFree0", &manyFree0);
    g_lua.exposeGlobalFunction("manyFree1", &manyFree1);
    g_lua.exposeGlobalFunction("manyFree2", &manyFree2);
    g_lua.exposeGlobalFunction("manyFree3", &manyFree3);
    g_lua.exposeGlobalFunction("manyFree4", &manyFree4);
    g_lua.exposeGlobalFunction("manyFree5", &manyFree5);
    // The view is turned into a string first, because std::string has no operator+ for a
    // string_view up to C++23. The parameters also mix the two ways of taking text in one
    // signature.
    g_lua.exposeGlobalFunction("manyJoin", [](const std::string& a, std::string_view b) { return a + std::string(b); });
    g_lua.exposeGlobalFunction("manyPoint", [](int x, int y) { return TPoint<int>(x, y); });
    // The test passes the rectangle as the string '0 0 3 4', so the argument conversion has to
    // accept text; the area is then 3 * 4 = 12.
    g_lua.exposeGlobalFunction("manyRect", [](const TRect<int>& r) { return r.width() * r.height(); });
    g_lua.exposeGlobalFunction("manyColor", [](const Color& c) { return c.r(); });
    // The cast makes the bound return type int, where the bare size would make it size_t.
    g_lua.exposeGlobalFunction("manyCount", [](const std::vector<std::string>& v) { return static_cast<int>(v.size()); });
}

// 200 bindings above: the class function, 126 class methods, 62 singleton methods, 6 plain
// functions and 5 lambdas.

class ManyBindingsTest : public BinderFixture
{
protected:
    // Runs before each test. The base fixture comes first, then the shared service is reset, and
    // the bindings are registered last, so a test starts with all of them in place and default
    // values behind them.
    void SetUp() override
    {
        BinderFixture::SetUp();
        // Assigns over the existing object instead of replacing it, so its address stays the same.
        // This also drops text, numbers and any callback left by an earlier test, which a global
        // would otherwise carry over.
        g_manyService = ManyService();
        registerManyBindings();
    }
};

// Calls a few bindings of each kind and compares the results as printed text. Values are written
// through one binding and read through another, so a wrong conversion in either direction shows.
// The remaining bindings are only compiled and registered.
TEST_F(ManyBindingsTest, ASampleOfTheBindingsWorks)
{
    // The variables are Lua globals, so the later run and shown calls can use them. The point is
    // passed as a table with x and y.
    run("w = ManyWidget.create(); other = ManyWidget.create(); w:member16(5); w:member21('text'); w:member23({ x = 1, y = 2 }); w:member27(other)");
    // Comparing with other checks that the stored widget comes back as the same object for Lua.
    // The deque has its one element, and the flag is false because nothing has set it.
    EXPECT_EQ(shown("w:member1(), w:member5(), w:member6(), w:member10() == other, #w:member12(), w:member0()"), "5 text {x=1,y=2} true 1 false");
    run("w:member36('t', 2, 3, 'red')");
    // 2 + 3 gives 5, and the name red has become a full colour with an alpha of 255. The keys are
    // printed in alphabetical order, not in the order of the channels.
    EXPECT_EQ(shown("w:member1(), w:member5(), w:member9()"), "5 t {a=255,b=0,g=0,r=255}");
    // Without a usable object, whether nil or left out, the call gives default values instead of
    // raising an error. They cannot come from w, which holds 5 and the point 1, 2 by now.
    EXPECT_EQ(shown("ManyWidget.member1(nil), ManyWidget.member6()"), "0 {x=0,y=0}");

    // Sets the text and number that the next expectations build on.
    run("g_many.call11('abc'); g_many.call15(3)");
    // call17 shifts 3 to 25769803776, and call19 returns two values above the signed 32-bit range.
    // call21 shows just 7 because Lua cuts a call in the middle of a list to its first result.
    EXPECT_EQ(shown("g_many.call0('abc'), g_many.call3(), g_many.call5(), g_many.call17(), g_many.call19(2), g_many.call21(7), g_many.call26('ab', 'c', 1)"),
        "true abc 3 25769803776 {1=4000000000,2=4000000000} 7 4");
    // As the last expression of the list the call keeps all its results, so the second value of
    // the tuple appears too.
    EXPECT_EQ(shown("g_many.call21(7)"), "7 abc");
    run("hits = 0; f = function() hits = hits + 1 end; g_many.call20(f)");
    // Called from C++ after the Lua code that passed f has finished, which checks that the stored
    // function is still usable and changes the Lua global.
    g_manyService.m_callback();
    EXPECT_EQ(global("hits"), "1");

    // The six results are 1 + 3, the joined strings, a point returned as a table, 3 * 4, the red
    // channel and the length of the list. The rectangle and the colour are given as strings, the
    // list as a Lua table.
    EXPECT_EQ(shown("manyFree3(1), manyJoin('a', 'b'), manyPoint(1, 2), manyRect('0 0 3 4'), manyColor('red'), manyCount({ 'a', 'b' })"),
        "4 ab {x=1,y=2} 12 255 2");
}

} // namespace
