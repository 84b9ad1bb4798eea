package app.ovra.engine.autotag;

import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;

/** The body text's size and weight, against which headings, captions and columns are measured. */
record BodyStyle(double size, boolean bold) {

    /** The style that sets the most characters of the lines that are not artifacts; 10 pt regular without any. */
    static BodyStyle measure(List<PageModel> pages, Map<PageModel, List<Line>> lines, Set<Line> artifacts) {
        double bodySize = 10;
        boolean bodyBold = false;
        Map<String, Double> chars = new HashMap<>();
        for (PageModel p : pages) {
            for (Line l : lines.get(p)) {
                if (!artifacts.contains(l)) {
                    chars.merge(l.size + "|" + l.bold, (double) l.text().length(), Double::sum);
                }
            }
        }
        double best = -1;
        for (Map.Entry<String, Double> e : chars.entrySet()) {
            if (e.getValue() > best) {
                best = e.getValue();
                String[] parts = e.getKey().split("\\|");
                bodySize = Double.parseDouble(parts[0]);
                bodyBold = Boolean.parseBoolean(parts[1]);
            }
        }
        return new BodyStyle(bodySize, bodyBold);
    }
}
