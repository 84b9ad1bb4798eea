package app.ovra.engine.base;

import java.util.stream.Collectors;
import java.util.stream.Stream;

/**
 * The validation profiles the application offers, by the id the core and the front end send ("ua1"). Each carries
 * the PDF/UA part repairs under it declare and the PDF versions a conforming file can have. contracts/profiles.json
 * holds the same rows; the contract test holds this enum to it.
 */
public enum Profile {
    UA1("ua1", "PDF/UA-1 (ISO 14289-1)", "PDF/UA", "1", null, "1.7"),
    UA2("ua2", "PDF/UA-2 (ISO 14289-2)", "PDF/UA", "2", "2.0", null),
    // The WCAG rules check no PDF/UA part; a file repaired under them is declared PDF/UA-1.
    WCAG22("wcag22", "WCAG 2.2 (Machine)", "WCAG", "1", null, null);

    /** The profile of a request that names none. */
    public static final Profile DEFAULT = UA1;

    private final String id;
    private final String label;
    private final String family;
    private final String pdfUaPart;
    private final String minPdfVersion;
    private final String maxPdfVersion;

    Profile(String id, String label, String family, String pdfUaPart, String minPdfVersion, String maxPdfVersion) {
        this.id = id;
        this.label = label;
        this.family = family;
        this.pdfUaPart = pdfUaPart;
        this.minPdfVersion = minPdfVersion;
        this.maxPdfVersion = maxPdfVersion;
    }

    /** The profile with exactly this id; null means the default one. */
    public static Profile of(String id) throws EngineException {
        if (id == null) {
            return DEFAULT;
        }
        for (Profile p : values()) {
            if (p.id.equals(id)) {
                return p;
            }
        }
        throw new EngineException("Unknown validation flavour \"" + id + "\" (expected "
                + expectedIds() + ")");
    }

    private static String expectedIds() {
        Profile[] all = values();
        String head = Stream.of(all).limit(all.length - 1L).map(p -> "\"" + p.id + "\"")
                .collect(Collectors.joining(", "));
        return head + " or \"" + all[all.length - 1].id + "\"";
    }

    public String id() {
        return id;
    }

    /** The name the profile picker shows. */
    public String label() {
        return label;
    }

    /** "PDF/UA" or "WCAG": the standard the profile's rules come from. */
    public String family() {
        return family;
    }

    /** The PDF/UA part ("1", "2") that repairs under this profile declare in the file. */
    public String pdfUaPart() {
        return pdfUaPart;
    }

    /** The lowest PDF version ("2.0") a conforming file can have; null when there is no limit. */
    public String minPdfVersion() {
        return minPdfVersion;
    }

    /** The highest PDF version ("1.7") a conforming file can have; null when there is no limit. */
    public String maxPdfVersion() {
        return maxPdfVersion;
    }

    /** Whether a file of this PDF version (as PDFBox reads it from the header, 1.7f) can conform. */
    public boolean admitsPdfVersion(float version) {
        return (minPdfVersion == null || version >= Float.parseFloat(minPdfVersion))
                && (maxPdfVersion == null || version <= Float.parseFloat(maxPdfVersion));
    }
}
