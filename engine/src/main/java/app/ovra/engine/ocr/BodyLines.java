package app.ovra.engine.ocr;

import java.util.ArrayList;
import java.util.List;

/**
 * The height of a page's body lines as a function of their width: {@code height + slope × width}, the slope
 * being the skew's growth (Theil–Sen: the median of the slopes between pairs of lines of clearly different
 * widths, so a few headings do not pull it), the height the median of what remains.
 */
record BodyLines(double height, double slope) {
    static final BodyLines UNKNOWN = new BodyLines(0, 0);

    static BodyLines of(List<RecognisedLine> lines) {
        if (lines.size() < 3) {
            return UNKNOWN;
        }
        List<Double> slopes = new ArrayList<>();
        for (int i = 0; i < lines.size(); i++) {
            for (int j = i + 1; j < lines.size(); j++) {
                double dw = lines.get(j).width() - lines.get(i).width();
                if (Math.abs(dw) > 0.05) {
                    slopes.add((lines.get(j).height() - lines.get(i).height()) / dw);
                }
            }
        }
        double slope = slopes.isEmpty() ? 0 : Math.max(0, median(slopes));
        List<Double> rest = new ArrayList<>();
        lines.forEach(l -> rest.add(l.height() - slope * l.width()));
        return new BodyLines(median(rest), slope);
    }

    double excessHeight(RecognisedLine l) {
        return l.height() - slope * l.width() - height;
    }

    private static double median(List<Double> values) {
        List<Double> sorted = new ArrayList<>(values);
        sorted.sort(null);
        int n = sorted.size();
        return n % 2 == 1 ? sorted.get(n / 2) : (sorted.get(n / 2 - 1) + sorted.get(n / 2)) / 2;
    }
}
