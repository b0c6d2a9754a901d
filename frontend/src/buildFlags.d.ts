/** True in the dev server and the test-hook build: the kit page is compiled in. */
declare const __KIT_PAGE__: boolean;
