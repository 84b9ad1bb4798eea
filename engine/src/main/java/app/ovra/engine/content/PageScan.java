package app.ovra.engine.content;

import java.util.List;
import java.util.Map;
import java.util.Set;

/**
 * The summary of one page's content pass. It holds no reference to the page, its streams or its
 * resources, so it stays small once the page has been processed.
 *
 * @param pageNumber 1-based page number
 * @param operatorCount number of top-level operators seen
 * @param complete false when the content could not be read to its end (the runs then cover only
 *     the part before the damage)
 * @param untaggedRuns the untagged runs in content order
 * @param mcids per MCID, what it painted
 * @param glyphCount glyphs shown at any level (visible or not)
 * @param imageCount images drawn at any level
 * @param imageCoverage fraction (0..1) of the CropBox area covered by image boxes (summed, capped)
 * @param fontsWithoutToUnicode names of fonts used for text that cannot be mapped to Unicode
 * @param recoveries for every kind of damage, how often the pass recovered from it on this page (0 when never)
 */
public record PageScan(int pageNumber, int operatorCount, boolean complete, List<UntaggedRun> untaggedRuns,
        Map<Integer, McidContent> mcids, int glyphCount, int imageCount, double imageCoverage,
        Set<String> fontsWithoutToUnicode, Map<ContentPass.Problem, Integer> recoveries) {

    /** Share of the page that images must cover for a text-free page to count as scanned. */
    public static final double SCANNED_IMAGE_COVERAGE = 0.5;

    /**
     * The one test for a scanned page: raster content covering most of the page and no text at
     * all (a page whose scan already carries recognised text, visible or not, is not scanned).
     */
    public boolean isScanned() {
        return glyphCount == 0 && imageCount > 0 && imageCoverage >= SCANNED_IMAGE_COVERAGE;
    }
}
