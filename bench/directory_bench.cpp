// SPDX-License-Identifier: GPL-3.0-or-later
// Throughput of the directory load from bytes to entries, against the iconv conversion alone,
// on generated pages of about 1, 10 and 40 MB, and the load's peak heap use.
//
//   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-release --target directory_bench && build-release/bin/directory_bench
//
// Counters: entries found; peak_x_page = (page + the load's peak extra heap) / page.

#include "directory/directory_page.hpp"
#include "directory/encoding.hpp"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <new>
#include <random>
#include <string>

namespace {

// Live heap bytes of this process, counted by the replaced operator new and delete below.
std::atomic<std::size_t> heap_in_use{0};
std::atomic<std::size_t> heap_peak{0};

void note_allocation(void* block) {
    const std::size_t in_use = heap_in_use += malloc_usable_size(block);
    std::size_t peak = heap_peak.load(std::memory_order_relaxed);
    while (in_use > peak && !heap_peak.compare_exchange_weak(peak, in_use)) {
    }
}

} // namespace

// The replaced global operators pair malloc with free themselves; GCC cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    note_allocation(block);
    return block;
}

void operator delete(void* block) noexcept {
    if (block != nullptr) {
        heap_in_use -= malloc_usable_size(block);
        std::free(block);
    }
}

void operator delete(void* block, std::size_t) noexcept {
    operator delete(block);
}

namespace {

const char* const title_words[] = {"英雄联盟", "王者", "钻石", "大师", "上分", "排位",
                                   "教学",     "今晚", "冲分", "中单", "打野", "快乐"};

// About 1 KB per item, four in five live, Chinese titles and descriptions, like the real site.
std::string generate_page(std::size_t megabytes) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> word(0, std::size(title_words) - 1);
    const std::size_t target = megabytes * 1024 * 1024;
    std::string page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>热门直播</title>"
                       "</head><body><div class=\"list\"><ul>\n";
    page.reserve(target + 4096);
    for (int n = 100000; page.size() < target; ++n) {
        const std::string id = std::to_string(n);
        std::string title;
        for (int w = 0; w < 4; ++w) {
            title += title_words[word(rng)];
        }
        page += "<li><a target=\"duowan_gamelive_main\" href=\"http://127.0.0.1:8470/"
                "channel.php?gameId=1&channel=" +
                id + "&subChannel=" + id + "&\" class=\"video-box\">\n";
        page += "  <img class=\"video-pic\" src=\"http://img.example/default.jpg\" date-imgs=\""
                "http://shot.example/" +
                id + "/1.jpg,http://shot.example/" + id + "/2.jpg,http://shot.example/" + id +
                "/3.jpg\" title=\"" + title + "\">\n";
        page += "  <span><img src=\"http://avatar.example/" + id + ".jpg\" alt=\"主播\"></span>\n";
        page += "  <p class=\"desc\">";
        while (page.size() % 1024 < 900 && page.size() < target) {
            page += title_words[word(rng)];
            page += ' ';
        }
        page += "</p>\n  <em class=\"viewers\">" + std::to_string(n % 9973) + "</em>";
        page += n % 5 == 4 ? "<b>休息</b>" : "<b>直播</b>";
        page += "\n</a></li>\n";
    }
    page += "</ul></div></body></html>\n";
    return page;
}

const std::string& page_of(std::size_t megabytes) {
    static std::map<std::size_t, std::string> pages;
    auto [it, added] = pages.try_emplace(megabytes);
    if (added) {
        it->second = generate_page(megabytes);
    }
    return it->second;
}

void BM_Utf8ToGb18030(benchmark::State& state) {
    const std::string& page = page_of(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        zantiv::Text text = zantiv::utf8_to_gb18030(page);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

void BM_ParseDirectoryPage(benchmark::State& state) {
    const std::string& page = page_of(static_cast<std::size_t>(state.range(0)));
    std::size_t entries = 0;
    for (auto _ : state) {
        zantiv::DirectoryPage result = zantiv::parse_directory_page(page);
        entries = result.entries.size();
        benchmark::DoNotOptimize(result.entries.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));

    // One more load outside the timing, to measure its peak heap above what was live before.
    const std::size_t before = heap_in_use.load();
    heap_peak = before;
    {
        const zantiv::DirectoryPage result = zantiv::parse_directory_page(page);
        benchmark::DoNotOptimize(result.entries.data());
    }
    const std::size_t extra = heap_peak.load() - before;
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["page_MB"] = static_cast<double>(page.size()) / (1024.0 * 1024.0);
    state.counters["peak_x_page"] =
        static_cast<double>(page.size() + extra) / static_cast<double>(page.size());
}

BENCHMARK(BM_Utf8ToGb18030)->Arg(1)->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseDirectoryPage)->Arg(1)->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
