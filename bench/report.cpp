// Turns the results file of scripts/bench.sh into the summary on standard output, the marked
// section of docs/performance.md (figures beside their targets, the upload table, the notes) and
// the chart of upload time against firmware size and speed (SVG).
//
// Usage: bench_report RESULTS DOCUMENT SVG [SVG_AS_LINKED_FROM_DOCUMENT]
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// replace_section finds the old section by the exact text of these two markers, and markdown
// writes both. If either text changes, a document written before no longer matches and gets a
// second section appended.
const std::string BEGIN = "<!-- bench results begin: written by scripts/bench.sh -->";
const std::string END = "<!-- bench results end -->";

// The fields stay text as the results file gives them, so a value is shown with the digits it was
// written with. The verdict is compared with "met", "MISSED" and "info".
struct Figure {
    std::string id, what, value, unit, target, verdict;
};

// The kind, clock, records and speed together identify an upload. The clock is "virtual" or
// "real", and both times are in seconds.
struct Upload {
    std::string kind, clock;
    int records = 0;
    unsigned speed = 0;
    double floor = 0, measured = 0;
};

// The id serves only to replace an earlier note; the text alone is shown.
struct Note {
    std::string id, text;
};

// Upgrades run side by side: how many, of what, each one's time over its floor, CPU per upgrade.
struct Parallel {
    int upgrades = 0;
    std::string kind;
    int records = 0;
    unsigned speed = 0;
    double worst = 0, mean = 0, cpu = 0;
};

// A table of a benchmark's own: its column heads and rows, by its id.
struct Table {
    std::string id;
    size_t key_cells = 1;
    std::vector<std::string> heads;
    std::vector<std::vector<std::string>> rows;
};

struct Results {
    std::vector<Table> tables;
    std::vector<Figure> figures;
    std::vector<Upload> uploads;
    std::vector<Note> notes;
    std::vector<Parallel> parallel;
};

std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t'))
        fields.push_back(field);
    // getline yields no field after a final tab, so the empty last one is added here: "a, tab, b,
    // tab" gives three fields. Without it a line with an empty last field would come up one short
    // and fail the size checks in read_results.
    if (!line.empty() && line.back() == '\t') fields.push_back("");
    return fields;
}

Results read_results(const std::string& path) {
    Results results;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f = split_tabs(line);
        if (f.empty()) continue;
        if (f[0] == "figure" && f.size() >= 7) {
            // A figure measured again replaces the earlier one in its place.
            Figure figure{f[1], f[2], f[3], f[4], f[5], f[6]};
            auto same = std::find_if(results.figures.begin(), results.figures.end(),
                                     [&](const Figure& x) { return x.id == figure.id; });
            if (same != results.figures.end()) {
                *same = figure;
            } else {
                results.figures.push_back(figure);
            }
        } else if (f[0] == "parallel" && f.size() >= 8) {
            Parallel p{std::stoi(f[1]), f[2],
                       std::stoi(f[3]), static_cast<unsigned>(std::stoul(f[4])),
                       std::stod(f[5]), std::stod(f[6]),
                       std::stod(f[7])};
            std::erase_if(results.parallel,
                          [&](const Parallel& x) { return x.upgrades == p.upgrades; });
            results.parallel.push_back(p);
        } else if (f[0] == "upload" && f.size() >= 7) {
            Upload u{f[1],
                     f[2],
                     std::stoi(f[3]),
                     static_cast<unsigned>(std::stoul(f[4])),
                     std::stod(f[5]),
                     std::stod(f[6])};
            // So does an upload measured again, and a note given again.
            std::erase_if(results.uploads, [&](const Upload& x) {
                return x.kind == u.kind && x.clock == u.clock && x.records == u.records &&
                       x.speed == u.speed;
            });
            results.uploads.push_back(u);
        } else if (f[0] == "table" && f.size() >= 5) {
            auto cells_of = [](const std::string& text) {
                std::vector<std::string> cells;
                std::string cell;
                std::istringstream in(text);
                while (std::getline(in, cell, '|'))
                    cells.push_back(cell);
                return cells;
            };
            auto table = std::find_if(results.tables.begin(), results.tables.end(),
                                      [&](const Table& t) { return t.id == f[1]; });
            if (table == results.tables.end()) {
                results.tables.push_back(Table{f[1], std::stoul(f[2]), {}, {}});
                table = results.tables.end() - 1;
            }
            table->heads = cells_of(f[3]);
            const std::vector<std::string> row = cells_of(f[4]);
            const size_t keys = std::min(table->key_cells, row.size());
            std::erase_if(table->rows, [&](const std::vector<std::string>& x) {
                return x.size() >= keys && std::equal(row.begin(), row.begin() + keys, x.begin());
            });
            table->rows.push_back(row);
        } else if (f[0] == "note" && f.size() >= 3) {
            Note note{f[1], f[2]};
            auto same = std::find_if(results.notes.begin(), results.notes.end(),
                                     [&](const Note& x) { return x.id == note.id; });
            if (same != results.notes.end()) {
                *same = note;
            } else {
                results.notes.push_back(note);
            }
        }
    }
    return results;
}

// The pattern must hold one conversion for a double. Text beyond 63 characters is cut off.
std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

std::string host_description() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line, model = "unknown processor";
    while (std::getline(cpuinfo, line)) {
        // The first processor's entry stands for the host. Where no line starts this way, the
        // default text stays.
        if (line.rfind("model name", 0) == 0) {
            // Skips the colon and the space after it.
            model = line.substr(line.find(':') + 2);
            break;
        }
    }
    long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    std::time_t now = std::time(nullptr);
    char date[32];
    // The date is in UTC, so near midnight it can differ from the local one.
    std::strftime(date, sizeof date, "%Y-%m-%d", std::gmtime(&now));
    return model + ", " + std::to_string(cores) + " cores, " + date;
}

// The measured time of an upload on a clock, or a negative value when it was not run.
double measured(const Results& r, const std::string& kind, const std::string& clock, int records,
                unsigned speed, double* floor = nullptr) {
    // At most one entry can match, because read_results keeps one for each key. The floor is
    // written only on a match, so the caller's starting value stays otherwise.
    for (const Upload& u : r.uploads) {
        if (u.kind == kind && u.clock == clock && u.records == records && u.speed == speed) {
            if (floor) *floor = u.floor;
            return u.measured;
        }
    }
    return -1;
}

std::string markdown(const Results& r, const std::string& svg_link) {
    std::ostringstream md;
    md << BEGIN << "\n\nMeasured on " << host_description() << ".\n\n";
    md << "| Figure | Value | Target | |\n|---|---:|---|---|\n";
    for (const Figure& f : r.figures) {
        md << "| " << f.what << " | " << f.value << " " << f.unit << " | "
           << (f.target.empty() ? "" : f.target) << " | "
           << (f.verdict == "met"      ? "met"
               : f.verdict == "MISSED" ? "**missed**"
                                       : "")
           << " |\n";
    }
    if (!r.uploads.empty()) {
        md << "\n![Upload time against firmware size and speed](" << svg_link << ")\n\n";
        md << "| Upgrade | Records | bit/s | Floor (s) | Virtual time (s) | Ratio | Real time (s) "
              "| Ratio |\n|---|---:|---:|---:|---:|---:|---:|---:|\n";
        std::set<std::tuple<std::string, int, unsigned>> rows;
        for (const Upload& u : r.uploads)
            rows.insert({u.kind, u.records, u.speed});
        for (const auto& [kind, records, speed] : rows) {
            double floor = 0, real_floor = 0;
            double v = measured(r, kind, "virtual", records, speed, &floor);
            double w = measured(r, kind, "real", records, speed, &real_floor);
            if (v < 0) floor = real_floor;
            md << "| " << kind << " | " << records << " | " << speed << " | "
               << format("%.2f", floor) << " | " << (v < 0 ? std::string("-") : format("%.2f", v))
               << " | " << (v < 0 ? std::string("-") : format("%.4f", v / floor)) << " | "
               << (w < 0 ? std::string("-") : format("%.2f", w)) << " | "
               << (w < 0 ? std::string("-") : format("%.4f", w / real_floor)) << " |\n";
        }
    }
    if (!r.parallel.empty()) {
        md << "\n| Upgrades at once | Upgrade | Records | bit/s | Worst over floor | Mean over "
              "floor "
              "| Host CPU per upgrade (s) |\n|---:|---|---:|---:|---:|---:|---:|\n";
        for (const Parallel& p : r.parallel) {
            md << "| " << p.upgrades << " | " << p.kind << " | " << p.records << " | " << p.speed
               << " | " << format("%.4f", p.worst) << " | " << format("%.4f", p.mean) << " | "
               << format("%.3f", p.cpu) << " |\n";
        }
    }
    for (const Table& t : r.tables) {
        md << "\n|";
        for (const std::string& head : t.heads)
            md << " " << head << " |";
        md << "\n|";
        for (size_t i = 0; i < t.heads.size(); ++i)
            md << (i < t.key_cells ? "---|" : "---:|");
        md << "\n";
        for (const std::vector<std::string>& row : t.rows) {
            md << "|";
            for (const std::string& cell : row)
                md << " " << cell << " |";
            md << "\n";
        }
    }
    if (!r.notes.empty()) {
        md << "\n";
        for (const Note& n : r.notes)
            md << "- " << n.text << "\n";
    }
    md << "\n" << END;
    return md.str();
}

// The third panel, when upgrades ran side by side: each one's time over its floor against how many
// ran at once (the worst a diamond, the mean a dot), the host CPU per upgrade written beneath.
void parallel_panel(std::ostringstream& svg, const Results& r, int x0, int top, int panel_w,
                    int panel_h) {
    int most = 1;
    // The axis reaches at least 1.05, so the line at 1.03 is in view even when each ratio is
    // lower. A worst of 1.08 raises it to 1.09.
    double highest = 1.05;
    for (const Parallel& p : r.parallel) {
        most = std::max(most, p.upgrades);
        highest = std::max(highest, p.worst + 0.01);
    }
    // One place more than the largest count keeps the last mark off the right border: 16 of 17
    // places in 420 pixels is about 395.
    const double x_max = most + 1;
    auto px = [&](double n) { return x0 + n / x_max * panel_w; };
    auto py = [&](double ratio) {
        // SVG's y grows downwards, so the ratio is taken off the bottom edge, which stands for
        // 1.0. With top 40, height 300 and highest 1.05, a ratio of 1.03 lies at 340 - 180 = 160.
        return top + panel_h - (ratio - 1.0) / (highest - 1.0) * panel_h;
    };
    svg << "<text x=\"" << x0 + panel_w / 2 << "\" y=\"" << top - 15
        << "\" text-anchor=\"middle\" font-weight=\"bold\">upgrades side by side</text>\n";
    svg << "<rect x=\"" << x0 << "\" y=\"" << top << "\" width=\"" << panel_w << "\" height=\""
        << panel_h << "\" fill=\"none\" stroke=\"#888\"/>\n";
    // Adding 0.01 again and again gathers rounding errors, so the end of the loop and the test for
    // 1.03 below both allow 1e-9. The line at 1.03, the target of the parallel benchmark, is drawn
    // in red.
    for (double ratio = 1.0; ratio <= highest + 1e-9; ratio += 0.01) {
        svg << "<line x1=\"" << x0 << "\" x2=\"" << x0 + panel_w << "\" y1=\"" << py(ratio)
            << "\" y2=\"" << py(ratio) << "\" stroke=\""
            << (std::abs(ratio - 1.03) < 1e-9 ? "#d1495b" : "#eee") << "\"/>\n<text x=\"" << x0 - 6
            << "\" y=\"" << py(ratio) + 4 << "\" text-anchor=\"end\">" << format("%.2f", ratio)
            << "</text>\n";
    }
    svg << "<text x=\"" << x0 + panel_w / 2 << "\" y=\"" << top + panel_h + 34
        << "\" text-anchor=\"middle\">upgrades at once (time over floor; CPU per upgrade)</text>\n";
    svg << "<text x=\"" << x0 + 8 << "\" y=\"" << top + 16
        << "\">diamond: the worst upgrade; dot: the mean; above: host CPU per upgrade</text>\n";
    for (const Parallel& p : r.parallel) {
        const double x = px(p.upgrades);
        svg << "<text x=\"" << x << "\" y=\"" << top + panel_h + 16 << "\" text-anchor=\"middle\">"
            << p.upgrades << "</text>\n";
        // Top, right, bottom and left corner, each 6 pixels from the centre.
        svg << "<path d=\"M" << x << "," << py(p.worst) - 6 << " L" << x + 6 << "," << py(p.worst)
            << " L" << x << "," << py(p.worst) + 6 << " L" << x - 6 << "," << py(p.worst)
            << " Z\" fill=\"none\" stroke=\"#1b6ca8\" stroke-width=\"1.5\"/>\n";
        svg << "<circle cx=\"" << x << "\" cy=\"" << py(p.mean)
            << "\" r=\"3\" fill=\"#1b6ca8\"/>\n";
        // The diamond reaches 6 pixels up, so 10 puts the text clear above it.
        svg << "<text x=\"" << x << "\" y=\"" << py(p.worst) - 10 << "\" text-anchor=\"middle\" "
            << "font-size=\"10\">" << format("%.2f s", p.cpu) << "</text>\n";
    }
}

// Two panels, serial and resident: seconds against records, a colour per speed; the floor dashed,
// the virtual-time measurement solid, the real-time measurements as diamonds. A third shows the
// upgrades run side by side, when they were.
std::string chart(const Results& r) {
    // Sizes in pixels. Two panels make the picture 60 + 840 + 80 + 30 = 1010 wide, three make it
    // 1510. The 90 beneath the panels hold the record labels, the axis title and the legend.
    const int panel_w = 420, panel_h = 300, left = 60, top = 40, gap = 80;
    const int panels = r.parallel.empty() ? 2 : 3;
    const int width = left + panels * panel_w + (panels - 1) * gap + 30,
              height = top + panel_h + 90;
    // Indexed modulo 3 in the curves and in the legend, so a fourth speed takes the first colour
    // again.
    const char* colours[] = {"#1b6ca8", "#d1495b", "#2e933c"};
    std::vector<unsigned> speeds;
    // Both maxima start at 1, so the scales never divide by zero when there are no uploads.
    int max_records = 1;
    double max_seconds = 1;
    for (const Upload& u : r.uploads) {
        if (std::find(speeds.begin(), speeds.end(), u.speed) == speeds.end())
            speeds.push_back(u.speed);
        max_records = std::max(max_records, u.records);
        // Floors count as well as measured times, so both curves fit in the panel.
        max_seconds = std::max({max_seconds, u.floor, u.measured});
    }
    // Sorted so that a speed's colour and its place in the legend do not depend on the order of
    // measurement.
    std::sort(speeds.begin(), speeds.end());
    // Wider steps for longer times keep the grid lines few: 30 s up to 300 s, 60 s up to 600 s,
    // 120 s beyond.
    double step = max_seconds > 600 ? 120 : max_seconds > 300 ? 60 : 30;
    // The next whole step above the longest time, even when that falls on a step: 250 s and 240 s
    // both give 270. Both panels share this scale and can be compared by eye.
    double y_max = step * (int(max_seconds / step) + 1);

    std::ostringstream svg;
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    const char* kinds[] = {"serial", "resident"};
    for (int p = 0; p < 2; ++p) {
        int x0 = left + p * (panel_w + gap);
        // The parameter is a double, so the division keeps its fraction: 2000 of 8000 records lies
        // 105 pixels into the panel. With whole numbers it would be 0.
        auto px = [&](double records) { return x0 + records / max_records * panel_w; };
        auto py = [&](double seconds) { return top + panel_h - seconds / y_max * panel_h; };
        svg << "<text x=\"" << x0 + panel_w / 2 << "\" y=\"" << top - 15
            << "\" text-anchor=\"middle\" font-weight=\"bold\">" << kinds[p] << " upgrade</text>\n";
        svg << "<rect x=\"" << x0 << "\" y=\"" << top << "\" width=\"" << panel_w << "\" height=\""
            << panel_h << "\" fill=\"none\" stroke=\"#888\"/>\n";
        for (double s = 0; s <= y_max + 0.5; s += step) {
            svg << "<line x1=\"" << x0 << "\" x2=\"" << x0 + panel_w << "\" y1=\"" << py(s)
                << "\" y2=\"" << py(s) << "\" stroke=\"#eee\"/>\n<text x=\"" << x0 - 6 << "\" y=\""
                << py(s) + 4 << "\" text-anchor=\"end\">" << int(s) << "</text>\n";
        }
        // A label for each 2000 records from 0, so a largest size of 8000 gets five and one of
        // 1000 gets only the 0.
        for (int rec = 0; rec <= max_records; rec += 2000) {
            svg << "<text x=\"" << px(rec) << "\" y=\"" << top + panel_h + 16
                << "\" text-anchor=\"middle\">" << rec << "</text>\n";
        }
        svg << "<text x=\"" << x0 + panel_w / 2 << "\" y=\"" << top + panel_h + 34
            << "\" text-anchor=\"middle\">firmware records</text>\n";
        // The two panels share the time axis, so its title stands once, left of the first. Under
        // the rotation x = -190, y = 16 lands at 16 across and 190 down, halfway down the panel.
        if (p == 0) {
            svg << "<text transform=\"rotate(-90)\" x=\"" << -(top + panel_h / 2) << "\" y=\"16\""
                << " text-anchor=\"middle\">upload time (s)</text>\n";
        }
        for (size_t si = 0; si < speeds.size(); ++si) {
            const char* colour = colours[si % 3];
            std::vector<Upload> runs;
            for (const Upload& u : r.uploads)
                if (u.kind == kinds[p] && u.speed == speeds[si]) runs.push_back(u);
            // The curves join the points in this order, so they run from left to right whatever
            // the order of the results.
            std::sort(runs.begin(), runs.end(),
                      [](const Upload& a, const Upload& b) { return a.records < b.records; });
            std::ostringstream floor_path, virtual_path;
            for (const Upload& u : runs) {
                // Only virtual runs make the curves; real runs appear as diamonds alone, further
                // down.
                if (u.clock != "virtual") continue;
                // An empty stream is at position 0, so the first point gets the M that starts a
                // path and later ones an L. A single point draws no line, but its dot still shows.
                floor_path << (floor_path.tellp() == 0 ? "M" : " L") << px(u.records) << ","
                           << py(u.floor);
                virtual_path << (virtual_path.tellp() == 0 ? "M" : " L") << px(u.records) << ","
                             << py(u.measured);
            }
            // The measured line broad and pale beneath, the floor dashed on top: where they
            // coincide both still show.
            if (floor_path.tellp() > 0) {
                svg << "<path d=\"" << virtual_path.str() << "\" fill=\"none\" stroke=\"" << colour
                    << "\" stroke-width=\"4\" stroke-opacity=\"0.35\"/>\n";
                svg << "<path d=\"" << floor_path.str() << "\" fill=\"none\" stroke=\"" << colour
                    << "\" stroke-width=\"1.2\" stroke-dasharray=\"5,4\"/>\n";
            }
            for (const Upload& u : runs) {
                double x = px(u.records), y = py(u.measured);
                if (u.clock == "virtual") {
                    svg << "<circle cx=\"" << x << "\" cy=\"" << y << "\" r=\"3\" fill=\"" << colour
                        << "\"/>\n";
                } else {
                    svg << "<path d=\"M" << x << "," << y - 6 << " L" << x + 6 << "," << y << " L"
                        << x << "," << y + 6 << " L" << x - 6 << "," << y
                        << " Z\" fill=\"none\" stroke=\"" << colour
                        << "\" stroke-width=\"1.5\"/>\n";
                }
            }
        }
    }
    // The third panel follows the same spacing as the first two: 60 + 2 * 500 = 1060.
    if (!r.parallel.empty())
        parallel_panel(svg, r, left + 2 * (panel_w + gap), top, panel_w, panel_h);
    // Legend: a colour per speed, then the three kinds of mark.
    int ly = top + panel_h + 60, lx = left;
    for (size_t si = 0; si < speeds.size(); ++si) {
        svg << "<line x1=\"" << lx << "\" x2=\"" << lx + 24 << "\" y1=\"" << ly - 4 << "\" y2=\""
            << ly - 4 << "\" stroke=\"" << colours[si % 3] << "\" stroke-width=\"2\"/>\n<text x=\""
            << lx + 30 << "\" y=\"" << ly << "\">" << speeds[si] << " bit/s</text>\n";
        // Each entry moves the next to the right. After three speeds the floor stands at 420,
        // virtual time at 500 and real time at 620.
        lx += 120;
    }
    // The marks from here on are grey, as they mean the same for each speed.
    svg << "<line x1=\"" << lx << "\" x2=\"" << lx + 24 << "\" y1=\"" << ly - 4 << "\" y2=\""
        << ly - 4 << "\" stroke=\"#444\" stroke-dasharray=\"5,4\"/>\n<text x=\"" << lx + 30
        << "\" y=\"" << ly << "\">floor</text>\n";
    lx += 80;
    svg << "<line x1=\"" << lx << "\" x2=\"" << lx + 24 << "\" y1=\"" << ly - 4 << "\" y2=\""
        << ly - 4 << "\" stroke=\"#444\" stroke-width=\"4\" stroke-opacity=\"0.35\"/>\n<text x=\""
        << lx + 30 << "\" y=\"" << ly << "\">virtual time</text>\n";
    lx += 120;
    svg << "<path d=\"M" << lx + 12 << "," << ly - 10 << " L" << lx + 18 << "," << ly - 4 << " L"
        << lx + 12 << "," << ly + 2 << " L" << lx + 6 << "," << ly - 4
        << " Z\" fill=\"none\" stroke=\"#444\" stroke-width=\"1.5\"/>\n<text x=\"" << lx + 30
        << "\" y=\"" << ly << "\">real time (pseudo-terminal)</text>\n";
    svg << "</svg>\n";
    return svg.str();
}

bool replace_section(const std::string& readme_path, const std::string& section) {
    std::ifstream in(readme_path);
    // A document that cannot be read is not created; main reports it and returns 2.
    if (!in) return false;
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    size_t begin = text.find(BEGIN), end = text.find(END);
    // Both markers must be there and in order. If not, the text is left whole and the section goes
    // to its end.
    if (begin != std::string::npos && end != std::string::npos && end > begin) {
        // The span takes in both markers, since the new section brings its own. With BEGIN at 100,
        // END at 400 and 26 characters in END, 326 characters are replaced.
        text.replace(begin, end + END.size() - begin, section);
    } else {
        if (!text.empty() && text.back() != '\n') text += "\n";
        // The heading stands outside the markers, so later runs replace the section beneath it and
        // leave the heading as it is.
        text += "\n## Performance\n\n" + section + "\n";
    }
    // Opening empties the document, so this has to come after the whole text was read into memory.
    std::ofstream out(readme_path, std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s RESULTS DOCUMENT SVG [SVG_LINK]\n", argv[0]);
        return 2;
    }
    Results results = read_results(argv[1]);
    std::printf("\n%-48s %14s  %-12s %s\n", "figure", "value", "target", "");
    int missed = 0;
    for (const Figure& f : results.figures) {
        std::printf("%-48s %10s %-3s  %-12s %s\n", f.what.c_str(), f.value.c_str(), f.unit.c_str(),
                    f.target.empty() ? "-" : f.target.c_str(),
                    f.verdict == "info" ? "" : f.verdict.c_str());
        // Adds 1 for each missed figure. The count is printed at the end and does not change the
        // exit status.
        missed += f.verdict == "MISSED";
    }
    for (const Note& n : results.notes)
        std::printf("note: %s\n", n.text.c_str());
    // The chart comes before the document, so if it cannot be written the document is left
    // untouched.
    std::ofstream svg(argv[3], std::ios::trunc);
    svg << chart(results);
    if (!svg) {
        std::fprintf(stderr, "cannot write %s\n", argv[3]);
        return 2;
    }
    // The link is given apart when the path from the document's directory differs from the one
    // used to write the chart.
    if (!replace_section(argv[2], markdown(results, argc > 4 ? argv[4] : argv[3]))) {
        std::fprintf(stderr, "cannot update %s\n", argv[2]);
        return 2;
    }
    std::printf("\n%d figure(s) missed their target; %s and %s written\n", missed, argv[2],
                argv[3]);
    return 0;
}
