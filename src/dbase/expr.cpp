// dBASE expressions: a recursive-descent parser that compiles the text into
// a tree once (types checked then), and an evaluator that runs the tree on a
// record image, and the interface's expr_eval and expr_text (at the end).
// Index keys, the "date()" and "time()" values and expr_eval all come
// through here.
//
// Operators, highest first: ^ **; * /; + -; = # <> < > <= >= $; .NOT.;
// .AND.; .OR. Character comparisons follow dBASE without SET EXACT: the left
// text is compared over the length of the right one.
//
// Parsing, evaluating and freeing a tree all recurse, so an expression is
// bounded before it is built: at most kMaxNesting brackets, function calls,
// signs and .NOT.s inside one another, and a tree at most kMaxHeight nodes
// deep (a long run of "+" builds a deep tree without any nesting). Beyond
// either, compiling fails with error 540 instead of running off the stack.
// Numbers used as counts (STR's width and decimals, SUBSTR's start and
// length) are clamped to what they can mean; one that no int can hold is an
// overflow, reported as 540.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbase/error_hook.h"
#include "dbase/internal.h"
#include "platform/clock.h"

namespace dbi {

// Nest::too_deep tests with >, so the 64th level passes and the 65th fails. The outermost parse_or
// takes the first level, which leaves 63 brackets around a plain number.
constexpr int kMaxNesting = 64;
// A leaf has height 1 and each further "+" puts the tree so far under a new node, so 1+1+1 has
// height 3. A sum of 256 terms still compiles and one of 257 fails.
constexpr int kMaxHeight = 256;

// Where the last compile that failed stopped (expr_error_offset).
thread_local int g_fail_at = -1;

enum class Op {
    Const,
    Field,
    Neg,
    Not,
    And,
    Or,
    Add,
    Sub,
    Mul,
    Div,
    Pow,
    Eq,
    Ne,
    Lt,
    Gt,
    Le,
    Ge,
    In,
    Func
};

enum class Fn {
    Stod,
    Ctod,
    Dtos,
    Dtoc,
    Date,
    Day,
    Month,
    Year,
    Deleted,
    Del,
    Iif,
    Reccount,
    Recno,
    Str,
    Substr,
    Time,
    Upper,
    Val
};

// One node of the compiled tree; op decides which of the other members mean something. Types are
// 'C' text, 'N' number, 'D' date (a day number) and 'L' logical. The parser settles them once, and
// eval relies on that without checking again.
struct Node {
    Op op = Op::Const;
    char type = 'C'; // result type
    Value v;         // Const
    int field = -1;  // Field
    Fn fn = Fn::Str; // Func
    int height = 1;  // nodes on the longest path down from here
    std::vector<std::shared_ptr<Node>> a;
};

namespace {

struct FnInfo {
    const char* name;
    Fn fn;
    int min_args, max_args;
};

// Names are upper case because parse_call compares them with an identifier that next() has already
// upper-cased. A new function needs a row here, its type rules in parse_call and its work in call.
// DEL and DELETED differ: the first gives a text of one character, the second a logical.
const FnInfo kFunctions[] = {
    {"STOD", Fn::Stod, 1, 1},   {"CTOD", Fn::Ctod, 1, 1},   {"DTOS", Fn::Dtos, 1, 1},
    {"DTOC", Fn::Dtoc, 1, 1},   {"DATE", Fn::Date, 0, 0},   {"DAY", Fn::Day, 1, 1},
    {"MONTH", Fn::Month, 1, 1}, {"YEAR", Fn::Year, 1, 1},   {"DELETED", Fn::Deleted, 0, 0},
    {"DEL", Fn::Del, 0, 0},     {"IIF", Fn::Iif, 3, 3},     {"RECCOUNT", Fn::Reccount, 0, 0},
    {"RECNO", Fn::Recno, 0, 0}, {"STR", Fn::Str, 1, 3},     {"SUBSTR", Fn::Substr, 2, 3},
    {"TIME", Fn::Time, 0, 0},   {"UPPER", Fn::Upper, 1, 1}, {"VAL", Fn::Val, 1, 1},
};

enum class Tok { End, Num, Str, Ident, Logic, Op, LParen, RParen, Comma, Bad, BadString };

struct Token {
    Tok t = Tok::End;
    std::string s; // identifier (upper case), operator text, string value
    double n = 0;
    bool l = false;
};

// Changes only a to z, whatever the locale; other bytes stay as they are.
std::string upper(std::string s) {
    for (auto& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return s;
}

class Parser {
  public:
    // Keeps the pointer, not a copy, so the text must outlive the parser. t may be null; then
    // field names and the functions that ask about a record or table fail with 500.
    Parser(const char* text, Table* t) : src_(text), p_(text), t_(t) {}

    std::shared_ptr<Node> parse() {
        next();
        if (tok_.t == Tok::End) {
            g_fail_at = 0;
            db_error(DB_ERR_EXPR_NULL);
            return nullptr;
        }
        auto n = parse_or();
        if (!n) return nullptr;
        // Something follows a complete expression: an operator was expected.
        if (tok_.t != Tok::End) return fail(DB_ERR_EXPR_OPERATOR);
        return n;
    }

  private:
    const char* src_;
    const char* p_;
    Table* t_;
    Token tok_;
    int tok_at_ = 0; // offset of tok_ in the text
    // Set by the first report, so that one compile reports one error.
    bool failed_ = false;
    int depth_ = 0; // parse_or, parse_not and parse_unary calls under way

    // Counts one level of nesting for as long as it lives.
    struct Nest {
        Parser& p;
        explicit Nest(Parser& parser) : p(parser) { ++p.depth_; }
        // Runs on every way out, early error returns included, so depth_ always falls back to what
        // it was.
        ~Nest() { --p.depth_; }
        Nest(const Nest&) = delete;
        Nest& operator=(const Nest&) = delete;
        bool too_deep() const { return p.depth_ > kMaxNesting; }
    };

    // Marks the failure at offset at (the current token by default).
    void fail_at(int at) {
        failed_ = true;
        g_fail_at = at;
    }
    std::shared_ptr<Node> fail(int number) {
        if (!failed_) {
            fail_at(tok_at_);
            if (tok_.t == Tok::BadString) number = DB_ERR_EXPR_STRING;
            db_error(number, {src_});
        }
        return nullptr;
    }
    std::shared_ptr<Node> type_fail(const char* what, int at) {
        if (!failed_) {
            fail_at(at);
            db_error(DB_ERR_EXPR_TYPE, {"Expression:", src_, "", "Function:", what});
        }
        return nullptr;
    }

    void next() {
        while (*p_ == ' ' || *p_ == '\t')
            ++p_;
        tok_ = Token{};
        tok_at_ = int(p_ - src_);
        char c = *p_;
        if (c == '\0') {
            tok_.t = Tok::End;
            return;
        }
        if ((c >= '0' && c <= '9') || (c == '.' && p_[1] >= '0' && p_[1] <= '9')) {
            const char* s = p_;
            while ((*p_ >= '0' && *p_ <= '9'))
                ++p_;
            if (*p_ == '.' && p_[1] >= '0' && p_[1] <= '9') {
                ++p_;
                while (*p_ >= '0' && *p_ <= '9')
                    ++p_;
            } else if (*p_ == '.' && !(std::isalpha((unsigned char)p_[1]))) {
                ++p_; // "12." is a number
            }
            tok_.t = Tok::Num;
            tok_.n = std::strtod(std::string(s, p_).c_str(), nullptr);
            return;
        }
        if (c == '"' || c == '\'' || c == '[') {
            char close = c == '[' ? ']' : c;
            const char* s = ++p_;
            while (*p_ && *p_ != close)
                ++p_;
            if (!*p_) {
                tok_.t = Tok::BadString;
                return;
            }
            tok_.t = Tok::Str;
            tok_.s.assign(s, p_);
            ++p_;
            return;
        }
        if (std::isalpha((unsigned char)c) || c == '_') {
            const char* s = p_;
            while (std::isalnum((unsigned char)*p_) || *p_ == '_')
                ++p_;
            tok_.t = Tok::Ident;
            tok_.s = upper(std::string(s, p_));
            return;
        }
        if (c == '.') {
            const char* s = p_ + 1;
            const char* e = s;
            while (std::isalpha((unsigned char)*e))
                ++e;
            if (*e == '.') {
                std::string w = upper(std::string(s, e));
                if (w == "T" || w == "TRUE" || w == "F" || w == "FALSE") {
                    tok_.t = Tok::Logic;
                    tok_.l = w[0] == 'T';
                    p_ = e + 1;
                    return;
                }
                if (w == "NOT" || w == "AND" || w == "OR") {
                    tok_.t = Tok::Op;
                    tok_.s = "." + w + ".";
                    p_ = e + 1;
                    return;
                }
            }
            tok_.t = Tok::Bad;
            ++p_;
            return;
        }
        if (c == '(') {
            tok_.t = Tok::LParen;
            ++p_;
            return;
        }
        if (c == ')') {
            tok_.t = Tok::RParen;
            ++p_;
            return;
        }
        if (c == ',') {
            tok_.t = Tok::Comma;
            ++p_;
            return;
        }
        static const char* ops[] = {"**", "<>", "<=", ">=", "^", "*", "/",
                                    "+",  "-",  "=",  "#",  "<", ">", "$"};
        for (const char* o : ops) {
            size_t n = std::strlen(o);
            if (std::strncmp(p_, o, n) == 0) {
                tok_.t = Tok::Op;
                tok_.s = o;
                p_ += n;
                return;
            }
        }
        tok_.t = Tok::Bad;
        ++p_;
    }

    bool is_op(const char* o) const { return tok_.t == Tok::Op && tok_.s == o; }

    // A node over its operands; null (reported) when the tree grows too tall.
    std::shared_ptr<Node> make(Op op, char type, std::shared_ptr<Node> l,
                               std::shared_ptr<Node> r = nullptr) {
        auto n = std::make_shared<Node>();
        n->op = op;
        n->type = type;
        n->a.push_back(std::move(l));
        if (r) n->a.push_back(std::move(r));
        return measured(n);
    }
    std::shared_ptr<Node> measured(const std::shared_ptr<Node>& n) {
        for (const auto& k : n->a)
            n->height = std::max(n->height, k->height + 1);
        if (n->height > kMaxHeight) return fail(DB_ERR_EXPR_OVERFLOW);
        return n;
    }

    std::shared_ptr<Node> parse_or() {
        Nest nest(*this);
        if (nest.too_deep()) return fail(DB_ERR_EXPR_OVERFLOW);
        auto l = parse_and();
        while (l && is_op(".OR.")) {
            int at = tok_at_;
            next();
            auto r = parse_and();
            if (!r) return nullptr;
            if (l->type != 'L' || r->type != 'L') return type_fail(".OR.", at);
            l = make(Op::Or, 'L', l, r);
        }
        return l;
    }
    std::shared_ptr<Node> parse_and() {
        auto l = parse_not();
        while (l && is_op(".AND.")) {
            int at = tok_at_;
            next();
            auto r = parse_not();
            if (!r) return nullptr;
            if (l->type != 'L' || r->type != 'L') return type_fail(".AND.", at);
            l = make(Op::And, 'L', l, r);
        }
        return l;
    }
    std::shared_ptr<Node> parse_not() {
        if (is_op(".NOT.")) {
            Nest nest(*this);
            if (nest.too_deep()) return fail(DB_ERR_EXPR_OVERFLOW);
            int at = tok_at_;
            next();
            auto e = parse_not();
            if (!e) return nullptr;
            if (e->type != 'L') return type_fail(".NOT.", at);
            return make(Op::Not, 'L', e);
        }
        return parse_rel();
    }
    std::shared_ptr<Node> parse_rel() {
        auto l = parse_add();
        while (l && tok_.t == Tok::Op) {
            Op op;
            const std::string o = tok_.s;
            if (o == "=")
                op = Op::Eq;
            else if (o == "#" || o == "<>")
                op = Op::Ne;
            else if (o == "<")
                op = Op::Lt;
            else if (o == ">")
                op = Op::Gt;
            else if (o == "<=")
                op = Op::Le;
            else if (o == ">=")
                op = Op::Ge;
            else if (o == "$")
                op = Op::In;
            else
                break;
            int at = tok_at_;
            next();
            auto r = parse_add();
            if (!r) return nullptr;
            if (l->type != r->type || (op == Op::In && l->type != 'C') ||
                (l->type == 'L' && op != Op::Eq && op != Op::Ne))
                return type_fail(o.c_str(), at);
            l = make(op, 'L', l, r);
        }
        return l;
    }
    std::shared_ptr<Node> parse_add() {
        auto l = parse_mul();
        while (l && (is_op("+") || is_op("-"))) {
            bool plus = tok_.s == "+";
            int at = tok_at_;
            next();
            auto r = parse_mul();
            if (!r) return nullptr;
            char a = l->type, b = r->type, type = 0;
            if (a == 'N' && b == 'N')
                type = 'N';
            else if (a == 'C' && b == 'C')
                type = 'C';
            else if (a == 'D' && b == 'N')
                type = 'D';
            else if (plus && a == 'N' && b == 'D')
                type = 'D';
            else if (!plus && a == 'D' && b == 'D')
                type = 'N';
            if (!type) return type_fail(plus ? "+" : "-", at);
            l = make(plus ? Op::Add : Op::Sub, type, l, r);
        }
        return l;
    }
    std::shared_ptr<Node> parse_mul() {
        auto l = parse_pow();
        while (l && (is_op("*") || is_op("/"))) {
            bool mul = tok_.s == "*";
            int at = tok_at_;
            next();
            auto r = parse_pow();
            if (!r) return nullptr;
            if (l->type != 'N' || r->type != 'N') return type_fail(mul ? "*" : "/", at);
            l = make(mul ? Op::Mul : Op::Div, 'N', l, r);
        }
        return l;
    }
    std::shared_ptr<Node> parse_pow() {
        auto l = parse_unary();
        while (l && (is_op("^") || is_op("**"))) {
            std::string o = tok_.s;
            int at = tok_at_;
            next();
            auto r = parse_unary();
            if (!r) return nullptr;
            if (l->type != 'N' || r->type != 'N') return type_fail(o.c_str(), at);
            l = make(Op::Pow, 'N', l, r);
        }
        return l;
    }
    std::shared_ptr<Node> parse_unary() {
        if (is_op("-") || is_op("+")) {
            bool neg = tok_.s == "-";
            std::string o = tok_.s;
            Nest nest(*this);
            if (nest.too_deep()) return fail(DB_ERR_EXPR_OVERFLOW);
            int at = tok_at_;
            next();
            auto e = parse_unary();
            if (!e) return nullptr;
            if (e->type != 'N') return type_fail(o.c_str(), at);
            return neg ? make(Op::Neg, 'N', e) : e;
        }
        return parse_primary();
    }
    std::shared_ptr<Node> parse_primary() {
        auto n = std::make_shared<Node>();
        switch (tok_.t) {
        case Tok::End:
            return fail(DB_ERR_EXPR_INCOMPLETE);
        case Tok::BadString:
            return fail(DB_ERR_EXPR_STRING);
        case Tok::Num:
            if (!std::isfinite(tok_.n))
                return fail(DB_ERR_EXPR_OVERFLOW); // more digits than a double holds
            n->type = 'N';
            n->v.type = 'N';
            n->v.n = tok_.n;
            next();
            return n;
        case Tok::Str:
            n->type = 'C';
            n->v.type = 'C';
            n->v.s = tok_.s;
            next();
            return n;
        case Tok::Logic:
            n->type = 'L';
            n->v.type = 'L';
            n->v.l = tok_.l;
            next();
            return n;
        case Tok::LParen: {
            next();
            auto e = parse_or();
            if (!e) return nullptr;
            if (tok_.t != Tok::RParen) return fail(DB_ERR_EXPR_BRACKET);
            next();
            return e;
        }
        case Tok::Ident: {
            std::string name = tok_.s;
            int at = tok_at_;
            next();
            if (tok_.t == Tok::LParen) return parse_call(name, at);
            if (!t_) return fail(DB_ERR_EXPR_NO_DATABASE);
            for (size_t i = 0; i < t_->fields.size(); ++i) {
                if (t_->fields[i].name == name) {
                    n->op = Op::Field;
                    n->field = int(i);
                    char ft = t_->fields[i].type;
                    n->type = ft == 'M' ? 'C' : ft;
                    return n;
                }
            }
            fail_at(at);
            db_error(DB_ERR_EXPR_VALUE, {src_});
            return nullptr;
        }
        case Tok::Op:
        case Tok::Bad:
        case Tok::RParen:
        case Tok::Comma:
            return fail(tok_.t == Tok::Bad ? DB_ERR_EXPR_VALUE : DB_ERR_EXPR_INCOMPLETE);
        }
        return fail(DB_ERR_EXPR_VALUE);
    }

    // A call of the function named name, whose name starts at offset at.
    std::shared_ptr<Node> parse_call(const std::string& name, int at) {
        const FnInfo* info = nullptr;
        for (const auto& i : kFunctions)
            if (name == i.name) info = &i;
        if (!info) {
            fail_at(at);
            db_error(DB_ERR_EXPR_FUNCTION, {src_});
            return nullptr;
        }
        next(); // past "("
        auto n = std::make_shared<Node>();
        n->op = Op::Func;
        n->fn = info->fn;
        if (tok_.t != Tok::RParen) {
            for (;;) {
                auto a = parse_or();
                if (!a) return nullptr;
                n->a.push_back(a);
                if (tok_.t == Tok::Comma) {
                    next();
                    continue;
                }
                if (tok_.t == Tok::RParen) break;
                if (tok_.t == Tok::End) return fail(DB_ERR_EXPR_BRACKET);
                return fail(DB_ERR_EXPR_SEPARATOR);
            }
        }
        next(); // past ")"
        int argc = int(n->a.size());
        if (argc < info->min_args || argc > info->max_args) {
            fail_at(at);
            db_error(DB_ERR_EXPR_ARGUMENTS, {"Expression", src_, "Function", info->name});
            return nullptr;
        }
        auto want = [&](int i, char type) { return n->a[size_t(i)]->type == type; };
        bool ok = true;
        switch (info->fn) {
        case Fn::Stod:
        case Fn::Ctod:
            ok = want(0, 'C');
            n->type = 'D';
            break;
        case Fn::Dtos:
        case Fn::Dtoc:
            ok = want(0, 'D');
            n->type = 'C';
            break;
        case Fn::Date:
            n->type = 'D';
            break;
        case Fn::Day:
        case Fn::Month:
        case Fn::Year:
            ok = want(0, 'D');
            n->type = 'N';
            break;
        case Fn::Deleted:
            n->type = 'L';
            break;
        case Fn::Del:
            n->type = 'C';
            break;
        case Fn::Iif:
            ok = want(0, 'L') && n->a[1]->type == n->a[2]->type;
            n->type = n->a[1]->type;
            break;
        case Fn::Reccount:
        case Fn::Recno:
            n->type = 'N';
            break;
        case Fn::Str:
            ok = want(0, 'N') && (argc < 2 || want(1, 'N')) && (argc < 3 || want(2, 'N'));
            n->type = 'C';
            break;
        case Fn::Substr:
            ok = want(0, 'C') && want(1, 'N') && (argc < 3 || want(2, 'N'));
            n->type = 'C';
            break;
        case Fn::Time:
            n->type = 'C';
            break;
        case Fn::Upper:
            ok = want(0, 'C');
            n->type = 'C';
            break;
        case Fn::Val:
            ok = want(0, 'C');
            n->type = 'N';
            break;
        }
        if (!ok) return type_fail(info->name, at);
        if ((info->fn == Fn::Deleted || info->fn == Fn::Del || info->fn == Fn::Reccount ||
             info->fn == Fn::Recno) &&
            !t_) {
            fail_at(at);
            db_error(DB_ERR_EXPR_NO_DATABASE, {src_});
            return nullptr;
        }
        return measured(n);
    }
};

struct Ctx {
    const Expr& e;
    Table* t;
    const char* rec;
    long recno;
    bool ok = true;
    // extra replaces the expression's text in the report; STOD and CTOD pass the text they could
    // not read as a date.
    void fail(int number, const char* extra = nullptr) {
        if (!ok) return;
        ok = false;
        db_error(number, {extra ? extra : e.text.c_str()});
    }
};

double field_number(const Field& f, const char* rec) {
    return parse_number(rec + f.offset, f.len);
}

void eval(const Node& n, Ctx& c, Value* out);
void call(const Node& n, Ctx& c, Value* out);

// Serves numbers and dates alike, as both keep their value in n.
double num(const Node& n, Ctx& c) {
    Value v;
    eval(n, c, &v);
    return v.n;
}

std::string str(const Node& n, Ctx& c) {
    Value v;
    eval(n, c, &v);
    return std::move(v.s);
}

// A number used as a count or a position: its whole part, clamped to
// lo..hi. One that no int can hold (or not a number) is an overflow:
// reported, and clamped all the same.
long count_arg(double v, long lo, long hi, Ctx& c) {
    if (!(std::fabs(v) < 2147483648.0)) {
        c.fail(DB_ERR_EXPR_OVERFLOW);
        return v > 0 ? hi : lo;
    }
    return std::clamp(long(v), lo, hi);
}

// dBASE relational comparison of texts: the left text over the length of
// the right one (no SET EXACT).
int cmp_text(const std::string& a, const std::string& b) {
    // The two sides are not interchangeable. "ABC" = "AB" is true, since only two characters are
    // compared; "AB" = "ABC" is false, since a shorter left text ranks lower. An empty right text
    // equals every left text.
    size_t n = std::min(a.size(), b.size());
    int r = std::memcmp(a.data(), b.data(), n);
    if (r != 0) return r < 0 ? -1 : 1;
    if (a.size() < b.size()) return -1;
    return 0;
}

bool logic(const Node& n, Ctx& c) {
    Value v;
    eval(n, c, &v);
    return v.l;
}

// A field of the record image as a value of its type: a number parsed from
// its text, a date as its day number (blank or unreadable: the blank day),
// a logical true for T or Y in either case, text as it is stored.
void read_field(const Field& f, const char* rec, Value* out) {
    const char* p = rec + f.offset;
    switch (f.type) {
    case 'N':
        out->n = field_number(f, rec);
        return;
    case 'D': {
        double jd;
        if (!dtos_to_julian(p, &jd)) jd = kBlankDate;
        out->n = jd;
        return;
    }
    case 'L':
        out->l = *p == 'T' || *p == 't' || *p == 'Y' || *p == 'y';
        return;
    default:
        out->s.assign(p, size_t(f.len));
        return;
    }
}

// + and - on texts, dates and numbers. Text + text joins them; text - text
// joins them with the left text's trailing blanks moved to the end. A date
// less a date is a count of days; a date plus or less a number of days is a
// date, and a blank date stays blank.
void add_or_subtract(const Node& n, Ctx& c, Value* out) {
    Value a, b;
    eval(*n.a[0], c, &a);
    eval(*n.a[1], c, &b);
    const bool plus = n.op == Op::Add;
    if (a.type == 'C') {
        if (plus) {
            out->s = std::move(a.s);
            out->s += b.s;
        } else {
            size_t e = a.s.find_last_not_of(' ');
            size_t keep = e == std::string::npos ? 0 : e + 1;
            out->s = a.s.substr(0, keep) + b.s + std::string(a.s.size() - keep, ' ');
        }
        return;
    }
    if (a.type == 'D' || b.type == 'D') {
        if (a.type == 'D' && b.type == 'D') {
            out->n = a.n - b.n;
            return;
        }
        double d = a.type == 'D' ? a.n : b.n, k = a.type == 'D' ? b.n : a.n;
        out->n = d >= kBlankDate ? kBlankDate : (plus ? d + k : d - k);
        return;
    }
    out->n = plus ? a.n + b.n : a.n - b.n;
    if (!std::isfinite(out->n)) c.fail(DB_ERR_EXPR_OVERFLOW);
}

// * / ^ on numbers. Division by zero and a result too large to hold are an
// overflow: reported, and 0.
double arithmetic(const Node& n, Ctx& c) {
    const double a = num(*n.a[0], c), b = num(*n.a[1], c);
    double r = n.op == Op::Mul   ? a * b
               : n.op == Op::Div ? (b == 0 ? NAN : a / b)
                                 : std::pow(a, b);
    if (!std::isfinite(r)) {
        c.fail(DB_ERR_EXPR_OVERFLOW);
        r = 0;
    }
    return r;
}

// The relations and $ (the left text is in the right one; an empty text is
// in every text). Logicals are only equal or not.
bool relation(const Node& n, Ctx& c) {
    Value a, b;
    eval(*n.a[0], c, &a);
    eval(*n.a[1], c, &b);
    if (n.op == Op::In) return a.s.empty() || b.s.find(a.s) != std::string::npos;
    int r;
    if (a.type == 'C')
        r = cmp_text(a.s, b.s);
    else if (a.type == 'L')
        r = a.l == b.l ? 0 : 1;
    else
        r = a.n < b.n ? -1 : a.n > b.n ? 1 : 0;
    switch (n.op) {
    case Op::Eq:
        return r == 0;
    case Op::Ne:
        return r != 0;
    case Op::Lt:
        return r < 0;
    case Op::Gt:
        return r > 0;
    case Op::Le:
        return r <= 0;
    default:
        return r >= 0;
    }
}

void eval(const Node& n, Ctx& c, Value* out) {
    out->type = n.type;
    switch (n.op) {
    case Op::Const:
        *out = n.v;
        return;
    case Op::Field:
        read_field(c.t->fields[size_t(n.field)], c.rec, out);
        return;
    case Op::Neg:
        out->n = -num(*n.a[0], c);
        return;
    case Op::Not:
        out->l = !logic(*n.a[0], c);
        return;
    case Op::And: // the right side only when the left does not decide
        out->l = logic(*n.a[0], c) && logic(*n.a[1], c);
        return;
    case Op::Or:
        out->l = logic(*n.a[0], c) || logic(*n.a[1], c);
        return;
    case Op::Add:
    case Op::Sub:
        add_or_subtract(n, c, out);
        return;
    case Op::Mul:
    case Op::Div:
    case Op::Pow:
        out->n = arithmetic(n, c);
        return;
    case Op::Eq:
    case Op::Ne:
    case Op::Lt:
    case Op::Gt:
    case Op::Le:
    case Op::Ge:
    case Op::In:
        out->l = relation(n, c);
        return;
    case Op::Func:
        call(n, c, out);
        return;
    }
}

// STOD: the text's first eight characters as CCYYMMDD; anything else is an
// illegal date, reported, and the blank day.
double stod_day(std::string s, Ctx& c) {
    s.resize(8, ' ');
    double jd;
    if (!dtos_to_julian(s.c_str(), &jd)) {
        c.fail(DB_ERR_ILLEGAL_DATE, s.c_str());
        jd = kBlankDate;
    }
    return jd;
}

// The month, day and year of a CTOD text, MM/DD/YY or MM/DD/CCYY with
// nothing after the year; *year_digits says how many digits the year had.
// Each part is at most four digits after optional blanks, so that no number
// too large for an int can wrap round into a valid date.
bool mdy_parts(const std::string& s, int* m, int* d, int* y, int* year_digits) {
    size_t at = 0;
    auto part = [&](int* v, int* digits) {
        while (at < s.size() && s[at] == ' ')
            ++at;
        *v = 0;
        *digits = 0;
        while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at])) && *digits < 5) {
            *v = *v * 10 + (s[at++] - '0');
            ++*digits;
        }
        return *digits > 0 && *digits <= 4;
    };
    auto slash = [&] { return at < s.size() && s[at] == '/' ? (++at, true) : false; };
    int md = 0, dd = 0;
    return part(m, &md) && slash() && part(d, &dd) && slash() && part(y, year_digits) &&
           at == s.size();
}

// CTOD: blanks and slashes alone are the blank date; a year of one or two
// digits takes the century that puts it nearest today's year. A text that
// is no date is an illegal date, reported, and the blank day.
double ctod_day(const std::string& s, Ctx& c) {
    if (s.find_first_not_of(" /") == std::string::npos) return kBlankDate;
    int m = 0, d = 0, y = 0, year_digits = 0;
    if (!mdy_parts(s, &m, &d, &y, &year_digits)) {
        c.fail(DB_ERR_ILLEGAL_DATE, s.c_str());
        return kBlankDate;
    }
    if (year_digits <= 2) y = plat_full_year(y);
    char b[40]; // any three ints fit; the ranges are checked below
    std::snprintf(b, sizeof b, "%04d%02d%02d", y, m, d);
    double jd;
    if (m < 1 || m > 12 || d < 1 || d > 31 || y > 9999 || !dtos_to_julian(b, &jd)) {
        c.fail(DB_ERR_ILLEGAL_DATE, s.c_str());
        jd = kBlankDate;
    }
    return jd;
}

// DTOC: MM/DD/YY, blank slashes for the blank date.
std::string dtoc_text(double day) {
    std::string s = julian_to_dtos(day);
    return s[0] == ' ' ? "  /  /  " : s.substr(4, 2) + "/" + s.substr(6, 2) + "/" + s.substr(2, 2);
}

// DAY, MONTH and YEAR through the date's text, which is blank for a blank
// day number and for one outside the years 1 to 9999: those give 0.
double date_part(Fn fn, double day) {
    const std::string s = julian_to_dtos(day);
    if (s[0] == ' ') return 0;
    const int y = std::atoi(s.substr(0, 4).c_str()), m = std::atoi(s.substr(4, 2).c_str()),
              d = std::atoi(s.substr(6, 2).c_str());
    return fn == Fn::Day ? d : fn == Fn::Month ? m : y;
}

// STR(value [, width [, decimals]]): right-aligned in the width (10 by
// default, 1 to 255), rounded to the decimals (0 by default, at most the
// width); a value that does not fit, or is not finite, is all asterisks.
std::string str_text(const Node& n, Ctx& c) {
    const auto& a = n.a;
    double v = num(*a[0], c);
    const int len = a.size() > 1 ? int(count_arg(num(*a[1], c), 1, 255, c)) : 10;
    const int dec = a.size() > 2 ? int(count_arg(num(*a[2], c), 0, len, c)) : 0;
    char b[400];
    std::string s;
    if (std::isfinite(v) && std::fabs(v) < 1e300) {
        v += v * 4e-16;
        if (std::fabs(v) * std::pow(10.0, dec) < 0.5) v = 0; // no "-0"
        std::snprintf(b, sizeof b, "%*.*f", len, dec, v);
        s = b;
    }
    if (int(s.size()) > len || s.empty()) s.assign(size_t(len), '*');
    return s;
}

// SUBSTR(text, start [, length]): start counts from 1; a start past the
// end gives the empty text, a length past the end stops at it.
std::string substr_text(const Node& n, Ctx& c) {
    const auto& a = n.a;
    std::string s = str(*a[0], c);
    const long size = long(s.size());
    const long start = count_arg(num(*a[1], c), 1, size + 1, c);
    const long len = a.size() > 2 ? count_arg(num(*a[2], c), 0, size, c) : size;
    if (start > size) return {};
    return s.substr(size_t(start - 1), size_t(len));
}

std::string time_text() {
    PlatTime t = plat_now();
    char b[32];
    std::snprintf(b, sizeof b, "%02d:%02d:%02d", t.hour % 100, t.minute % 100, t.second % 100);
    return b;
}

// VAL: the number at the start of the text after its blanks; none, or one
// too large to hold, is 0.
double val_number(const std::string& s) {
    size_t i = s.find_first_not_of(' ');
    double v = i == std::string::npos ? 0 : std::strtod(s.c_str() + i, nullptr);
    return std::isfinite(v) ? v : 0;
}

// The functions, apart from the operators so that their locals (STR's
// buffer, the texts of the date functions) take stack only where a call is
// on the way down.
void call(const Node& n, Ctx& c, Value* out) {
    const auto& a = n.a;
    switch (n.fn) {
    case Fn::Stod:
        out->n = stod_day(str(*a[0], c), c);
        return;
    case Fn::Ctod:
        out->n = ctod_day(str(*a[0], c), c);
        return;
    case Fn::Dtos:
        out->s = julian_to_dtos(num(*a[0], c));
        return;
    case Fn::Dtoc:
        out->s = dtoc_text(num(*a[0], c));
        return;
    case Fn::Date: {
        PlatTime t = plat_now();
        out->n = double(plat_day_number(t.year, t.month, t.day));
        return;
    }
    case Fn::Day:
    case Fn::Month:
    case Fn::Year:
        out->n = date_part(n.fn, num(*a[0], c));
        return;
    case Fn::Deleted:
        out->l = c.rec[0] == '*';
        return;
    case Fn::Del:
        out->s = c.rec[0] == '*' ? "*" : " ";
        return;
    case Fn::Iif:
        eval(*a[logic(*a[0], c) ? 1 : 2], c, out);
        return;
    case Fn::Reccount:
        out->n = double(c.t ? c.t->count : 0);
        return;
    case Fn::Recno:
        out->n = double(c.recno);
        return;
    case Fn::Str:
        out->s = str_text(n, c);
        return;
    case Fn::Substr:
        out->s = substr_text(n, c);
        return;
    case Fn::Time:
        out->s = time_text();
        return;
    case Fn::Upper:
        out->s = upper(str(*a[0], c));
        return;
    case Fn::Val:
        out->n = val_number(str(*a[0], c));
        return;
    }
}

} // namespace

namespace {

// True for a number literal that is whole and fits an int. A signed one such as -1 is a Neg node
// over a literal, so it is refused and the key goes through the evaluator.
bool const_int(const Node& n, int* v) {
    if (n.op != Op::Const || n.type != 'N' || !(std::fabs(n.v.n) < 2147483648.0)) return false;
    *v = int(n.v.n);
    return double(*v) == n.v.n;
}

// Appends the steps for one subtree to plan, from left to right, or returns false if it has no
// step for that shape. UPPER(NAME) + DTOS(DAY) becomes two parts. Each step has to produce the
// same bytes as eval does. After false the plan may hold some parts already; expr_key_plan clears
// them.
bool plan_part(const Node& n, Table* t, std::vector<KeyPart>* plan) {
    auto field = [&](const Node& f) -> const Field* {
        return f.op == Op::Field ? &t->fields[size_t(f.field)] : nullptr;
    };
    if (n.op == Op::Add && n.type == 'C')
        return plan_part(*n.a[0], t, plan) && plan_part(*n.a[1], t, plan);
    KeyPart k;
    if (const Field* f = field(n)) {
        k.offset = f->offset;
        k.len = f->len;
        if (f->type == 'C' || f->type == 'M')
            k.kind = KeyPart::Copy;
        else if (f->type == 'N')
            k.kind = KeyPart::Number;
        else if (f->type == 'D')
            k.kind = KeyPart::Date;
        else
            return false;
        plan->push_back(k);
        return true;
    }
    if (n.op != Op::Func) return false;
    // Only a function applied directly to a field has a step; UPPER(A + B) has none.
    const Field* f = n.a.empty() ? nullptr : field(*n.a[0]);
    if (!f) return false;
    k.offset = f->offset;
    k.len = f->len;
    switch (n.fn) {
    case Fn::Upper:
        // The field's own type is tested, since a memo field has type 'C' in the tree too.
        if (f->type != 'C') return false;
        k.kind = KeyPart::Upper;
        break;
    case Fn::Dtos:
        k.kind = KeyPart::Dtos;
        break;
    case Fn::Substr: {
        int start, len = f->len;
        if (f->type != 'C' || !const_int(*n.a[1], &start) ||
            (n.a.size() > 2 && !const_int(*n.a[2], &len)))
            return false;
        // Starts and lengths that call would have to clamp are left to it, except a length that
        // runs past the end, which is cut below.
        if (start < 1 || len < 0 || start > f->len) return false;
        k.kind = KeyPart::Copy;
        // For a field at offset 1 with length 10, SUBSTR(F,8,5) gives offset 8 and length 3, as
        // only characters 8 to 10 are left.
        k.offset = f->offset + start - 1;
        k.len = std::min(len, f->len - start + 1);
        break;
    }
    case Fn::Str: {
        int width = 10, dec = 0;
        if (f->type != 'N' || f->dec != 0) return false;
        if (n.a.size() > 1 && !const_int(*n.a[1], &width)) return false;
        if (n.a.size() > 2 && (!const_int(*n.a[2], &dec) || dec != 0)) return false;
        // Widths up to 30 fit the 40-character buffers that run_key_plan formats into.
        if (width < 1 || width > 30) return false;
        k.kind = KeyPart::StrInt;
        k.width = width;
        break;
    }
    default:
        return false;
    }
    plan->push_back(k);
    return true;
}

} // namespace

// Tries to turn a compiled key expression into a list of steps that needs no tree. False is not an
// error and nothing is reported: the plan is empty and the expression has to be evaluated instead.
bool expr_key_plan(const Expr& e, Table* t, std::vector<KeyPart>* plan) {
    plan->clear();
    if (!e.root || !t) return false;
    if (!plan_part(*e.root, t, plan)) {
        plan->clear();
        return false;
    }
    // A number or date key is a single value rather than bytes, so its plan must be exactly one
    // such part. A text plan never holds one, because a "+" of type 'C' has only texts below it.
    if (e.type != 'C' && (plan->size() != 1 || (plan->at(0).kind != KeyPart::Number &&
                                                plan->at(0).kind != KeyPart::Date))) {
        plan->clear();
        return false;
    }
    return true;
}

// Makes the key of one record from its image. A Number or Date part puts its value in *num and
// returns at once, leaving key alone; the other parts write their bytes to key one after another,
// cut at keylen. False means that this record needs the evaluator; key may be partly written by
// then.
bool run_key_plan(const std::vector<KeyPart>& plan, const char* rec, char* key, int keylen,
                  double* num) {
    int pos = 0;
    for (const KeyPart& k : plan) {
        const char* p = rec + k.offset;
        switch (k.kind) {
        case KeyPart::Number:
            *num = parse_number(p, k.len);
            return true;
        case KeyPart::Date:
            if (!dtos_to_julian(p, num)) *num = kBlankDate;
            return true;
        case KeyPart::Copy:
        case KeyPart::Upper: {
            // Takes no more than the room left. The break below leaves only the switch, so later
            // parts are still visited when the key is full.
            int n = std::min(k.len, keylen - pos);
            if (n <= 0) break;
            std::memcpy(key + pos, p, size_t(n));
            if (k.kind == KeyPart::Upper)
                for (int i = 0; i < n; ++i)
                    if (key[pos + i] >= 'a' && key[pos + i] <= 'z')
                        key[pos + i] = char(key[pos + i] - 32);
            pos += n;
            break;
        }
        case KeyPart::Dtos: {
            double jd;
            if (!dtos_to_julian(p, &jd)) jd = kBlankDate;
            std::string s = julian_to_dtos(jd);
            int n = std::min(8, keylen - pos);
            if (n > 0) std::memcpy(key + pos, s.data(), size_t(n));
            pos += std::max(n, 0);
            break;
        }
        case KeyPart::StrInt: {
            // A whole number as STR(field, width): digits with an optional
            // minus sign; anything else takes the long way.
            long long v = 0;
            bool neg = false, digits = false;
            for (int i = 0; i < k.len; ++i) {
                char c = p[i];
                if (c == ' ') {
                    // Only leading blanks are handled here; a blank after a digit, as in "12 ",
                    // sends the record to the evaluator.
                    if (digits) return false;
                    continue;
                }
                if (c == '-' && !digits && !neg) {
                    neg = true;
                    continue;
                }
                if (c < '0' || c > '9') return false;
                digits = true;
                v = v * 10 + (c - '0');
            }
            // Drops the sign of "-0", as STR does.
            if (neg && v == 0) neg = false;
            char buf[40];
            int n = 0;
            // The loop runs at least once so that 0 yields a digit. Digits come out lowest first:
            // -42 fills buf with 2, 4 and the sign, and with a width of 5 the copy from the right
            // end makes "  -42".
            do {
                buf[n++] = char('0' + v % 10);
                v /= 10;
            } while (v);
            if (neg) buf[n++] = '-';
            char out[40];
            if (n > k.width) {
                std::memset(out, '*', size_t(k.width));
            } else {
                std::memset(out, ' ', size_t(k.width - n));
                for (int i = 0; i < n; ++i)
                    out[k.width - 1 - i] = buf[i];
            }
            int m = std::min(k.width, keylen - pos);
            if (m > 0) std::memcpy(key + pos, out, size_t(m));
            pos += std::max(m, 0);
            break;
        }
        }
    }
    // Blanks fill the rest, so keylen bytes of key are set whatever the parts came to.
    if (pos < keylen) std::memset(key + pos, ' ', size_t(keylen - pos));
    return true;
}

bool expr_compile(const char* text, Table* t, Expr* out) {
    g_fail_at = -1;
    out->text = text ? text : "";
    Parser p(out->text.c_str(), t);
    out->root = p.parse();
    if (!out->root) return false;
    out->type = out->root->type;
    return true;
}

// Needs a successful expr_compile first, since the root is used without a test, and rec must be a
// record image of t. On false the error has been reported, and out holds a value that should not
// be used.
bool expr_run(const Expr& e, Table* t, const char* rec, long recno, Value* out) {
    Ctx c{e, t, rec, recno};
    eval(*e.root, c, out);
    out->type = e.root->type;
    return c.ok;
}

} // namespace dbi

// ---------------------------------------------------------------- the interface

using namespace dbi;

// Compiles and runs the text on the current table's record buffer. Returns 0, or -1 once the error
// has been reported, in which case *out is left as it was. out may be null if only success
// matters.
int expr_eval(const char* text, ExprValue* out) {
    Table* t = table(g_current);
    Expr e;
    if (!expr_compile(text ? text : "", t, &e)) return -1;
    Value v;
    std::vector<char> blank;
    const char* rec = nullptr;
    if (t)
        rec = t->rec.data();
    else {
        // Gives rec something to point at when there is no table. The parser has refused
        // everything that would read a record by then.
        blank.assign(1, ' ');
        rec = blank.data();
    }
    if (!expr_run(e, t, rec, t ? t->recno : 0, &v)) return -1;
    ExprValue r;
    r.type = e.type;
    switch (e.type) {
    case 'C':
        r.text = v.s;
        break;
    case 'N':
        r.number = v.n;
        break;
    case 'D':
        r.number = v.n;
        // A date is returned both ways, as its day number and as CCYYMMDD text.
        r.text = julian_to_dtos(v.n);
        break;
    case 'L':
        r.logical = v.l;
        break;
    }
    if (out) *out = r;
    return 0;
}

int expr_error_offset() {
    return g_fail_at;
}

// The result points into one static buffer: the next successful call overwrites it, and two
// threads must not call this at the same time. Null means that the error has been reported.
const char* expr_text(const char* text) {
    static std::string buf;
    ExprValue v;
    if (expr_eval(text, &v) != 0) return nullptr;
    if (v.type == 'N') {
        char b[64];
        // Fifteen significant digits hide binary rounding, so 0.1+0.2 shows as 0.3. Values from
        // 1e15 up come out with an exponent.
        std::snprintf(b, sizeof b, "%.15g", v.number);
        buf = b;
    } else if (v.type == 'L') {
        buf = v.logical ? "T" : "F";
    } else {
        buf = v.text;
    }
    return buf.c_str();
}
