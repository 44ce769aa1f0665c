#pragma once

// How launch arguments and links reach the running program: a document to open, a page of the
// built-in browser, a web page for the browser, or a route of the main window.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::shell {

struct Shared;
struct ShellApp;
struct SubsystemRuntimes;

// A local path for an existing office file or a folder named by one argument ("file://" URLs
// become paths, other links are passed over, relative paths are taken against the working folder).
std::optional<std::filesystem::path> document_arg_path(
    std::string_view arg, const std::optional<std::filesystem::path>& working_folder);

// The office files named by the arguments after the first `skip` (the program path), in order.
// Arguments beginning with "-" are never documents.
std::vector<std::string> collect_document_args(
    const std::vector<std::string>& args, std::size_t skip,
    const std::optional<std::filesystem::path>& working_folder);

// The route of the last string that route_from_link accepts.
std::optional<std::string> route_from_args(const std::vector<std::string>& links);

// "quillmark:" links (at least 10 characters) first, the others second; order kept.
std::pair<std::vector<std::string>, std::vector<std::string>> split_product_scheme_urls(
    const std::vector<std::string>& items);

// http(s) URLs that are no app link first, everything else second; order kept.
std::pair<std::vector<std::string>, std::vector<std::string>> split_web_links(
    const std::vector<std::string>& items);

// The links that the deep-link facility takes from one start: a single argument after the program
// path that parses as a URL of the product scheme; none otherwise.
std::vector<std::string> deep_link_urls(const std::vector<std::string>& args);

// The arguments after the program path that go to the browser: its pages ("quillmk://") and web
// pages that are no app link, as text and in order.
std::vector<std::string> browser_links(const std::vector<std::string>& args);

// Opens what the links name: browser pages, web pages in the browser, routes in the main window.
void handle_launch_urls(ShellApp& app, SubsystemRuntimes& subsystems,
                        const std::vector<std::string>& links);

// A start's arguments as text: every ill-formed UTF-8 sequence replaced by U+FFFD. Arguments are
// bytes; from here on everything (links, routes, the deep-link event's JSON) is text.
std::vector<std::string> launch_args_as_text(const std::vector<std::string>& args);

// A later start handed over to this copy (UI thread). Its links are taken as text first
// (launch_args_as_text), so no byte of theirs can end the running copy; its document paths and
// folder stay bytes, so a file name that is not UTF-8 opens its file. Its documents open,
// or its links go where they lead; only a start with nothing after the program path (or nothing
// usable) shows the main window.
void on_second_instance(ShellApp& app, SubsystemRuntimes& subsystems,
                        const std::vector<std::string>& args,
                        const std::optional<std::filesystem::path>& working_folder);

// Setup's listener for "deep-link://new-url" events, kept in `app.shared`; until it is registered,
// events are dropped. UI thread.
void listen_deep_link_events(ShellApp& app, SubsystemRuntimes& subsystems);
// Delivers one event to the listener (UI thread).
void deliver_deep_link_event(Shared& shared, const std::string& payload);

// The payload of a "deep-link://new-url" event: a JSON array of URLs; anything else is ignored.
void on_deep_link_event(ShellApp& app, SubsystemRuntimes& subsystems, const std::string& payload);

}  // namespace qm::shell
