package app.ovra.engine.analysis;

import app.ovra.engine.structure.StructNode;
import java.util.Map;
import java.util.Set;

/** Readable names and groupings of standard structure types. */
final class Roles {
    private Roles() {}

    /** Grouping elements: they hold blocks but are not blocks themselves. */
    static final Set<String> CONTAINERS = Set.of("Document", "DocumentFragment", "Part", "Art", "Sect", "Div",
            "NonStruct", "Private", "Aside");

    /** Parts of tables and lists that are edited with their table or list, not as blocks. */
    static final Set<String> TABLE_AND_LIST_PARTS = Set.of("TR", "TH", "TD", "THead", "TBody", "TFoot", "LI",
            "Lbl", "LBody");

    /** Inline elements: a screen reader reads them as part of the enclosing block. */
    static final Set<String> INLINE = Set.of("Span", "Em", "Strong", "Sub", "Quote", "Code", "Reference", "Ruby",
            "RB", "RT", "RP", "Warichu", "WT", "WP", "BibEntry");

    /**
     * Whether an element is read as part of its parent: an inline element inside a block. One
     * that sits directly in a grouping element or the root stands alone, like a block.
     */
    static boolean readWithParent(StructNode node) {
        StructNode parent = node.parent();
        return INLINE.contains(node.mappedTag()) && parent != null && !CONTAINERS.contains(parent.mappedTag());
    }

    private static final Map<String, String> LABELS = Map.ofEntries(
            Map.entry("Document", "Document"), Map.entry("DocumentFragment", "Document fragment"),
            Map.entry("Part", "Part"), Map.entry("Art", "Article"), Map.entry("Sect", "Section"),
            Map.entry("Div", "Group"), Map.entry("BlockQuote", "Block quote"), Map.entry("Caption", "Caption"),
            Map.entry("TOC", "Table of contents"), Map.entry("TOCI", "Table of contents item"),
            Map.entry("Index", "Index"), Map.entry("NonStruct", "Group"), Map.entry("Private", "Private"),
            Map.entry("Aside", "Aside"), Map.entry("Title", "Title"), Map.entry("FENote", "Footnote"),
            Map.entry("P", "Paragraph"), Map.entry("H", "Heading"), Map.entry("L", "List"),
            Map.entry("LI", "List item"), Map.entry("Lbl", "Label"), Map.entry("LBody", "List item body"),
            Map.entry("Table", "Table"), Map.entry("TR", "Table row"), Map.entry("TH", "Header cell"),
            Map.entry("TD", "Cell"), Map.entry("THead", "Table header rows"), Map.entry("TBody", "Table body"),
            Map.entry("TFoot", "Table footer rows"), Map.entry("Span", "Text"), Map.entry("Quote", "Quote"),
            Map.entry("Note", "Note"), Map.entry("Reference", "Reference"), Map.entry("BibEntry", "Bibliography entry"),
            Map.entry("Code", "Code"), Map.entry("Link", "Link"), Map.entry("Annot", "Annotation"),
            Map.entry("Figure", "Graphic"), Map.entry("Formula", "Formula"), Map.entry("Form", "Form field"),
            Map.entry("Em", "Emphasis"), Map.entry("Strong", "Strong emphasis"), Map.entry("Sub", "Sub-line"));

    static String label(String mapped) {
        if (mapped.length() == 2 && mapped.charAt(0) == 'H' && mapped.charAt(1) >= '1' && mapped.charAt(1) <= '6') {
            return "Heading level " + mapped.charAt(1);
        }
        String l = LABELS.get(mapped);
        return l != null ? l : mapped;
    }

    /** 1-6 for H1-H6, 1 for H, 0 otherwise. */
    static int headingLevel(String mapped) {
        if ("H".equals(mapped)) {
            return 1;
        }
        if (mapped.length() == 2 && mapped.charAt(0) == 'H' && mapped.charAt(1) >= '1' && mapped.charAt(1) <= '6') {
            return mapped.charAt(1) - '0';
        }
        return 0;
    }
}
