#pragma once
// A stand-in for the UART test protocol's KX_ functions that records every call with its
// arguments and answers with scripted results. A test program that builds kxrecorder.cpp in
// takes these definitions in place of the protocol library's.

#include <cstdio>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace kxrec {

struct Call {
    std::string name;
    std::vector<std::string> args;
    // The pointer arguments in order, for effects that fill them.
    std::vector<void*> pointers;
    // "KX_Name(a, b, ...)".
    std::string Text() const;
};

// The handle the stand-in's instances carry ("H" in call texts).
void* Handle();
// Forgets calls, scripts, effects and pointer names.
void Reset();
const std::vector<Call>& Calls();
// Forgets the calls only.
void ClearCalls();
std::vector<std::string> CallTexts();
// The texts of the calls of one function.
std::vector<std::string> CallTexts(const std::string& name);
// The next results of a function, in order; 0 once they are used up.
void Script(const std::string& name, std::vector<int> results);
// Runs when the function is called, after the call is recorded and before it answers.
void OnCall(const std::string& name, std::function<void(const Call&)> effect);
// Shows a pointer argument by name in call texts (others show as "ptr", texts as quoted).
void Name(const void* pointer, const std::string& name);

std::string PointerText(const void* pointer);
std::string QuotedText(const char* text);
int Answer(Call call);

inline void Add(Call& c, const char* text) { c.args.push_back(QuotedText(text)); }
inline void Add(Call& c, char* text) {
    c.args.push_back(QuotedText(text));
    c.pointers.push_back(text);
}
inline void Add(Call& c, const std::string& text) { c.args.push_back(QuotedText(text.c_str())); }
inline void Add(Call& c, bool v) { c.args.push_back(v ? "true" : "false"); }
inline void Add(Call& c, double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    c.args.push_back(text);
}
template <typename T>
void Add(Call& c, T v) {
    if constexpr (std::is_pointer_v<T>) {
        c.args.push_back(PointerText(reinterpret_cast<const void*>(v)));
        if constexpr (std::is_function_v<std::remove_pointer_t<T>>) c.pointers.push_back(nullptr);
        else c.pointers.push_back(const_cast<void*>(static_cast<const void*>(v)));
    } else {
        c.args.push_back(std::to_string(+v));
    }
}

template <typename... A>
int Record(const char* name, A... args) {
    Call call;
    call.name = name;
    (Add(call, args), ...);
    return Answer(std::move(call));
}

}  // namespace kxrec
