#include "acquisition/ArithParse.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace ArithParse {

namespace {

struct Parser {
    const char* s;
    const NameReader& readName;
    int pos = 0;
    const char* error = nullptr;

    void skip()
    {
        while (s[pos] == ' ' || s[pos] == '\t')
            ++pos;
    }
    bool fail(const char* text)
    {
        if (!error)
            error = text;
        return false;
    }
    bool primary(double& v)
    {
        skip();
        const char c = s[pos];
        if (c == '(') {
            ++pos;
            if (!sum(v))
                return false;
            skip();
            if (s[pos] != ')')
                return fail("')' expected");
            ++pos;
            return true;
        }
        if (c == '-' || c == '+') {
            ++pos;
            if (!power(v))
                return false;
            if (c == '-')
                v = -v;
            return true;
        }
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
            char* end = nullptr;
            v = std::strtod(s + pos, &end);
            if (end == s + pos)
                return fail("number expected");
            pos = int(end - s);
            return true;
        }
        if (std::isalpha(static_cast<unsigned char>(c))) {
            const char* e = nullptr;
            if (readName && readName(s, pos, v, e))
                return true;
            return fail(e ? e : "unknown name");
        }
        return fail("operand expected");
    }
    bool power(double& v)
    {
        if (!primary(v))
            return false;
        skip();
        if (s[pos] == '^') {
            ++pos;
            double p = 0;
            if (!power(p))  // right-associative
                return false;
            v = std::pow(v, p);
        }
        return true;
    }
    bool product(double& v)
    {
        if (!power(v))
            return false;
        for (;;) {
            skip();
            const char op = s[pos];
            if (op != '*' && op != '/')
                return true;
            ++pos;
            double r = 0;
            if (!power(r))
                return false;
            v = op == '*' ? v * r : v / r;
        }
    }
    bool sum(double& v)
    {
        if (!product(v))
            return false;
        for (;;) {
            skip();
            const char op = s[pos];
            if (op != '+' && op != '-')
                return true;
            ++pos;
            double r = 0;
            if (!product(r))
                return false;
            v = op == '+' ? v + r : v - r;
        }
    }
};

}  // namespace

Outcome Evaluate(const char* text, const NameReader& readName)
{
    Parser p{text ? text : "", readName};
    double v = 0;
    bool ok = p.sum(v);
    p.skip();
    if (ok && p.s[p.pos] != 0)
        ok = p.fail("unexpected character");
    Outcome o;
    o.ok = ok;
    o.value = v;
    o.position = ok ? 0 : p.pos;
    o.error = ok ? "" : p.error;
    return o;
}

}  // namespace ArithParse
