#include <gtest/gtest.h>

#include "outcome.hpp"

namespace quillmarsh::viewer::bridge {
namespace {

using testing::Case;
using testing::outcome;

constexpr std::string_view kEmptyLayout =
    R"({"type":"layout","layout":{"regions":[],"modal":false,"reducedMotion":false,"revealZone":null,"handle":null,"scale":0.0,"viewport":{"width":0.0,"height":0.0}}})";

TEST(PageMessage, Reading) {
    const Case cases[] = {
        {R"({"type":"ready","v":1})", R"({"type":"ready","v":1,"page":""})"},
        {R"({"v":1,"page":"home","type":"ready"})", R"({"type":"ready","v":1,"page":"home"})"},
        {R"({"type":"ready","page":"home"})", "error: missing field `v`"},
        {R"({"type":"ready","v":1.0})", "error: invalid type: floating point `1.0`, expected u32"},
        {R"({"type":"ready","v":-1})", "error: invalid value: integer `-1`, expected u32"},
        {R"({"type":"ready","v":4294967296})", "error: invalid value: integer `4294967296`, expected u32"},
        {R"({"type":"ready","v":4294967295})", R"({"type":"ready","v":4294967295,"page":""})"},
        {R"({"type":"ready","v":0,"other":[1]})", R"({"type":"ready","v":0,"page":""})"},
        {R"({"type":"ready","v":0,"page":null})", "error: invalid type: null, expected a string"},
        {R"({"type":"ready","v":0,"v":1})", "error: duplicate field `v`"},
        {R"(["ready",2])", R"({"type":"ready","v":2,"page":""})"},
        {R"(["ready"])", "error: invalid length 0, expected struct variant FromUi::Ready with 2 elements"},
        {R"(["ready",1,"p","x"])", "error: invalid length 3, expected 2 elements in sequence"},
        {R"({"type":"Ready","v":1})", "error: unknown variant `Ready`, expected one of `ready`, `layout`, `settings`, `action`"},
        {R"({"type":0,"v":1})", "error: invalid type: integer `0`, expected variant identifier"},
        {R"([0,1])", "error: invalid type: integer `0`, expected variant identifier"},
        {R"({"v":1})", "error: missing field `type`"},
        {R"(7)", "error: invalid type: integer `7`, expected internally tagged enum FromUi"},
        {R"({"type":"layout","layout":{}})", std::string(kEmptyLayout)},
        {R"({"type":"layout","layout":[]})", std::string(kEmptyLayout)},
        {R"({"type":"layout"})", "error: missing field `layout`"},
        {R"({"type":"layout","layout":null})", "error: invalid type: null, expected struct Layout"},
        {R"({"type":"layout","layout":{"revealZone":null,"handle":null,"scale":2}})",
         R"({"type":"layout","layout":{"regions":[],"modal":false,"reducedMotion":false,"revealZone":null,"handle":null,"scale":2.0,"viewport":{"width":0.0,"height":0.0}}})"},
        {R"({"type":"layout","layout":{"regions":null}})", "error: invalid type: null, expected a sequence"},
        {R"({"type":"layout","layout":{"scale":null}})", "error: invalid type: null, expected f64"},
        {R"({"type":"layout","layout":{"modal":1}})", "error: invalid type: integer `1`, expected a boolean"},
        {R"({"type":"layout","layout":{"viewport":5}})", "error: invalid type: integer `5`, expected struct Size"},
        {R"({"type":"layout","layout":{"viewport":[1]}})", "error: invalid length 1, expected struct Size with 2 elements"},
        {R"({"type":"layout","layout":{"handle":"x"}})", "error: invalid type: string \"x\", expected struct CssRect"},
        {R"({"type":"layout","layout":{"regions":[[0,0,10,-5],{"x":1,"y":2,"width":3,"height":4}],"modal":true}})",
         R"({"type":"layout","layout":{"regions":[{"x":0.0,"y":0.0,"width":10.0,"height":-5.0},{"x":1.0,"y":2.0,"width":3.0,"height":4.0}],"modal":true,"reducedMotion":false,"revealZone":null,"handle":null,"scale":0.0,"viewport":{"width":0.0,"height":0.0}}})"},
        {R"({"type":"layout","layout":{"regions":[[0,0,1]]}})", "error: invalid length 3, expected struct CssRect with 4 elements"},
        {R"({"type":"layout","layout":{"regions":[{"x":0,"y":0,"width":1}]}})", "error: missing field `height`"},
        {R"({"type":"layout","layout":{"regions":[[0,0,1,1],{"x":0,"width":1,"height":1}]}})", "error: missing field `y`"},
        {R"({"type":"layout","layout":[[],false,false,null,null,1.5,[800,600]]})",
         R"({"type":"layout","layout":{"regions":[],"modal":false,"reducedMotion":false,"revealZone":null,"handle":null,"scale":1.5,"viewport":{"width":800.0,"height":600.0}}})"},
        {R"({"type":"layout","layout":[[],false,false,null,null,1.5,[800,600],1]})", "error: invalid length 8, expected 7 elements in sequence"},
        {R"({"type":"settings","settings":null})", R"({"type":"settings","settings":null,"changed":[]})"},
        {R"({"type":"settings","settings":{"b":1,"a":2,"b":3},"changed":["a"]})",
         R"({"type":"settings","settings":{"a":2,"b":3},"changed":["a"]})"},
        {R"({"type":"settings","changed":[]})", "error: missing field `settings`"},
        {R"({"type":"settings","settings":{},"changed":null})", "error: invalid type: null, expected a sequence"},
        {R"({"type":"settings","settings":{},"changed":[1]})", "error: invalid type: integer `1`, expected a string"},
        {R"({"type":"action"})", "error: missing field `action`"},
        {R"(["action"])", "error: invalid length 0, expected struct variant FromUi::Action with 1 element"},
        {R"(["layout",{},1])", "error: invalid length 2, expected 1 element in sequence"},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace quillmarsh::viewer::bridge
