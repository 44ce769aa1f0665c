# A small fixture table made by the same generator as the program's own, and the generators'
# refusals of inputs that would make served pages or the permission table wrong.
set(_data ${PROJECT_SOURCE_DIR}/tests/data)
qm_embed_assets(${CMAKE_CURRENT_BINARY_DIR}/fixture_assets.cpp fixture_assets ${_data}/asset-fixture)
target_sources(unit_config PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/fixture_assets.cpp)
target_compile_definitions(unit_config PRIVATE QM_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

set(_out ${CMAKE_CURRENT_BINARY_DIR}/refused.cpp)
add_test(NAME assetgen_refuses_style_attribute
         COMMAND qm_assetgen assets ${_out} f ${_data}/asset-bad styled.html)
set_tests_properties(assetgen_refuses_style_attribute PROPERTIES
                     PASS_REGULAR_EXPRESSION "styled.html: style attributes are ignored")
add_test(NAME assetgen_refuses_nonce_token
         COMMAND qm_assetgen assets ${_out} f ${_data}/asset-bad-token t.js)
set_tests_properties(assetgen_refuses_nonce_token PROPERTIES
                     PASS_REGULAR_EXPRESSION "t.js: holds a nonce token")
add_test(NAME permgen_refuses_deny_permission
         COMMAND qm_permgen ${_out} https://localhost ${_data}/caps-deny/deny-one.json)
set_tests_properties(permgen_refuses_deny_permission PROPERTIES
                     PASS_REGULAR_EXPRESSION "only allow- permissions")
add_test(NAME permgen_refuses_unknown_member
         COMMAND qm_permgen ${_out} https://localhost ${_data}/caps-unknown/extra-member.json)
set_tests_properties(permgen_refuses_unknown_member PROPERTIES
                     PASS_REGULAR_EXPRESSION "unknown member \"scope\"")
