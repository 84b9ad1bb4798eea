package app.ovra.engine.autotag;

import java.util.Collections;
import java.util.HashMap;
import java.util.HashSet;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Set;
import java.util.regex.Pattern;

/**
 * Running headers, footers and page numbers, and text drawn again over itself: lines a reader skips, left as
 * artifacts.
 */
final class RunningArtifacts {
    /** Share of the page height at the top and at the bottom where running headers and footers live. */
    private static final double MARGIN_BAND = 0.12;
    private static final Pattern PAGE_NUMBER = Pattern.compile(
            "^(?i)(page|seite|p\\.|pg\\.?)?\\s*[-\\u2013\\u2014]?\\s*(\\d{1,4}|[ivxlcdm]{1,7})\\s*[-\\u2013\\u2014]?"
                    + "(\\s*(of|/|von|de)\\s*\\d{1,4})?$");

    private RunningArtifacts() {}

    /**
     * Lines in the top or bottom band that repeat across pages (digits aside), and page numbers there (compared by
     * identity).
     */
    static Set<Line> find(List<PageModel> pages, Map<PageModel, List<Line>> lines) {
        Set<Line> artifacts = Collections.newSetFromMap(new IdentityHashMap<>());
        Map<String, Set<Integer>> seen = new HashMap<>();
        Map<Line, String> keys = new IdentityHashMap<>();
        for (PageModel p : pages) {
            artifacts.addAll(overdrawn(lines.get(p)));
            for (Line l : lines.get(p)) {
                if (!inMarginBand(p, l)) {
                    continue;
                }
                String key = l.text().toLowerCase(Locale.ROOT).replaceAll("\\d+", "#").replaceAll("\\s+", " ")
                        + (l.top() > p.crop.y0() + p.height() / 2 ? "|top" : "|bottom");
                keys.put(l, key);
                seen.computeIfAbsent(key, k -> new HashSet<>()).add(p.pageNumber);
            }
        }
        int minPages = Math.max(2, (int) Math.ceil(0.4 * pages.size()));
        for (Map.Entry<Line, String> e : keys.entrySet()) {
            Line l = e.getKey();
            if (seen.get(e.getValue()).size() >= minPages || PAGE_NUMBER.matcher(l.text()).matches()) {
                artifacts.add(l);
            }
        }
        return artifacts;
    }

    /**
     * The lines of a page that repeat an earlier line's text where it stands, give or take a fifth of an em (a
     * second impression for a bolder look, or a shadow): the text is read once, from the first.
     */
    static Set<Line> overdrawn(List<Line> lines) {
        Set<Line> again = Collections.newSetFromMap(new IdentityHashMap<>());
        Map<String, List<Line>> byText = new HashMap<>();
        for (Line l : lines) {
            List<Line> same = byText.computeIfAbsent(l.text(), k -> new java.util.ArrayList<>());
            double tol = 0.2 * Math.max(1, l.size);
            if (!l.text().isBlank() && same.stream().anyMatch(o -> Math.abs(o.box.x0() - l.box.x0()) <= tol
                    && Math.abs(o.box.x1() - l.box.x1()) <= tol && Math.abs(o.box.y0() - l.box.y0()) <= tol)) {
                again.add(l);
            } else {
                same.add(l);
            }
        }
        return again;
    }

    private static boolean inMarginBand(PageModel p, Line l) {
        double top = p.crop.y1() - MARGIN_BAND * p.height();
        double bottom = p.crop.y0() + MARGIN_BAND * p.height();
        return l.bottom() >= top || l.top() <= bottom;
    }
}
